#include "core/RunLogModel.h"

#include "core/StatusIcons.h"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <algorithm>
#include <iterator>

namespace {
const char* const kCaptions[RunLogModel::ColumnCount] = {"状态", "类别", "单号/编号/客户", "时间", "账套",
                                                         "通道", "说明"};
}

RunLogModel::RunLogModel(QObject* parent) : QAbstractTableModel(parent) {}

int RunLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RunLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RunLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return r.texts[size_t(index.column())];
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(statusIcon(r.picture)) : QVariant();
    case Qt::ForegroundRole:
        if (r.picture == 8)
            return QColor(Qt::red);
        if (r.picture == 0)
            return QColor(Qt::blue);
        return {};
    case Qt::BackgroundRole:
        if (index.row() % 2 == 1)
            return QGuiApplication::palette().color(QPalette::ToolTipBase);
        return {};
    default:
        return {};
    }
}

QVariant RunLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString::fromUtf8(kCaptions[section]);
    return {};
}

void RunLogModel::insertTop(Row row) {
    beginInsertRows({}, 0, 0);
    m_rows.push_front(std::move(row));
    endInsertRows();
}

void RunLogModel::updateRow(int r, const Row& row) {
    m_rows[size_t(r)] = row;
    Q_EMIT dataChanged(index(r, 0), index(r, ColumnCount - 1));
}

int RunLogModel::findCaption(const QString& part) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].texts[0].contains(part))
            return int(i);
    return -1;
}

int RunLogModel::compareText(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char16_t(y - 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void RunLogModel::sortByColumn(int column, int direction) {
    if (column < 0 || column >= ColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) {
        int compare = -compareText(a.texts[size_t(column)], b.texts[size_t(column)]);
        if (direction == 1)
            compare = -compare;
        return compare < 0;
    });
    // Rows are values: the selection is not carried across a sort, as the list's own sort does not keep it.
    const QModelIndexList after(before.size(), QModelIndex());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString RunLogModel::statusText(RunLogKind kind) {
    static const char* const texts[] = {"成功", "失败", "提醒", "异常", "启动", "停止", "检测"};
    const int i = int(kind);
    return i >= 0 && i < int(std::size(texts)) ? QString::fromUtf8(texts[i]) : QString();
}

int RunLogModel::statusPicture(RunLogKind kind) {
    static const int pictures[] = {5, 8, 0, 4, 9, 10, 7};
    const int i = int(kind);
    return i >= 0 && i < int(std::size(pictures)) ? pictures[i] : -1;
}

QIcon RunLogModel::statusIcon(int picture) {
    return StatusIcons::billStatus(picture);
}
