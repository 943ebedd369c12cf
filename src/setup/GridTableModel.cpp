#include "setup/GridTableModel.h"

#include <QCollator>
#include <algorithm>
#include <numeric>
#include <utility>

GridTableModel::GridTableModel(qrx::MemTable& table, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(std::move(columns)), m_styles(GridStyles::make(9, 9)) {
    reload();
}

int GridTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_order.size());
}

int GridTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString GridTableModel::displayText(int viewRow, int column) const {
    const GridColumn& c = m_columns.at(size_t(column));
    const int field = m_table.fieldIndex(c.field);
    if (field < 0)
        return {};
    const auto& row = m_table.rows().at(size_t(recordOf(viewRow)));
    const QVariant& v = row.at(size_t(field));
    if (c.kind == GridColumn::Kind::CheckBox)
        return v.isValid() && !v.isNull() && v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return qrx::MemTable::toText(v, m_table.fields().at(size_t(field)).type);
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const GridColumn& c = m_columns.at(size_t(index.column()));
    const bool odd = index.row() % 2 == 1;
    const GridCellStyle& rowStyle = odd ? m_styles.contentOdd : m_styles.contentEven;
    switch (role) {
    case Qt::DisplayRole:
        return c.kind == GridColumn::Kind::CheckBox ? QVariant() : QVariant(displayText(index.row(), index.column()));
    case Qt::CheckStateRole:
        if (c.kind != GridColumn::Kind::CheckBox)
            return {};
        return displayText(index.row(), index.column()) == QLatin1String("True") ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: {
        const QColor colour = rowStyle.background.isValid() ? rowStyle.background : m_styles.content.background;
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::ForegroundRole: {
        const QColor colour = rowStyle.text.isValid() ? rowStyle.text : m_styles.content.text;
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    default:
        return {};
    }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < columnCount()) {
        if (role == Qt::DisplayRole)
            return m_columns.at(size_t(section)).caption;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void GridTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) {
        clearSort();
        return;
    }
    std::vector<QString> texts(m_order.size());
    for (size_t r = 0; r < m_order.size(); ++r)
        texts[r] = displayText(int(r), column);
    std::vector<int> rows(m_order.size());
    std::iota(rows.begin(), rows.end(), 0);
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int c = collator.compare(texts[size_t(a)], texts[size_t(b)]);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    std::vector<int> newOrder;
    newOrder.reserve(rows.size());
    for (int r : rows)
        newOrder.push_back(m_order[size_t(r)]);
    setOrder(std::move(newOrder));
}

void GridTableModel::setOrder(std::vector<int> order) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    const std::vector<int> old = std::exchange(m_order, std::move(order));
    std::vector<int> rowOfRecord(size_t(m_table.recordCount()), -1);
    for (size_t r = 0; r < m_order.size(); ++r)
        rowOfRecord[size_t(m_order[r])] = int(r);
    QModelIndexList after;
    for (const QModelIndex& i : before)
        after << index(rowOfRecord[size_t(old[size_t(i.row())])], i.column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int GridTableModel::findRow(const QString& field, qint64 value) const {
    const int f = m_table.fieldIndex(field);
    if (f < 0)
        return -1;
    for (size_t r = 0; r < m_order.size(); ++r) {
        const QVariant& v = m_table.rows().at(size_t(m_order[r])).at(size_t(f));
        bool ok = false;
        if (v.toLongLong(&ok) == value && ok)
            return int(r);
    }
    return -1;
}

void GridTableModel::setCurrentRow(int viewRow) {
    if (viewRow >= 0 && viewRow < rowCount())
        m_table.setRecNo(recordOf(viewRow) + 1);
}

void GridTableModel::reload() {
    beginResetModel();
    m_order.resize(size_t(m_table.recordCount()));
    std::iota(m_order.begin(), m_order.end(), 0);
    endResetModel();
}

void GridTableModel::clearSort() {
    std::vector<int> order(m_order.size());
    std::iota(order.begin(), order.end(), 0);
    setOrder(std::move(order));
}

void GridTableModel::removeRecordAt(int viewRow) {
    const int record = recordOf(viewRow);
    m_table.setRecNo(record + 1);
    m_table.deleteRecord();
    beginRemoveRows({}, viewRow, viewRow);
    m_order.erase(m_order.begin() + viewRow);
    for (int& r : m_order)
        if (r > record)
            --r;
    endRemoveRows();
}

void GridTableModel::appendRecord(const std::function<void(qrx::MemTable&)>& fill) {
    m_table.append();
    fill(m_table);
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_table.post();
    m_order.push_back(m_table.recNo() - 1);
    endInsertRows();
}

void GridTableModel::editRecordAt(int viewRow, const std::function<void(qrx::MemTable&)>& fill) {
    m_table.setRecNo(recordOf(viewRow) + 1);
    m_table.edit();
    fill(m_table);
    m_table.post();
    Q_EMIT dataChanged(index(viewRow, 0), index(viewRow, columnCount() - 1));
}
