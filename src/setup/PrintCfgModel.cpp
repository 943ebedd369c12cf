#include "PrintCfgModel.h"

#include "MemTable.h"

const std::vector<PrintCfgModel::Column>& PrintCfgModel::columns() {
    static const std::vector<Column> list{
        {QStringLiteral("样式名称"), QStringLiteral("stylename"), 200, false},
        {QStringLiteral("自定义抬头"), QStringLiteral("MydefineName"), 160, false},
        {QStringLiteral("说明"), QStringLiteral("remark"), 200, false},
        {QStringLiteral("更新时间"), QStringLiteral("postdatetime"), 200, false},
        {QStringLiteral("更新人"), QStringLiteral("postop"), 120, false},
        {QStringLiteral("默认"), QStringLiteral("defaultstyle"), 80, true},
        {QStringLiteral("打印文件名称"), QStringLiteral("PrintFile"), 120, false},
    };
    return list;
}

PrintCfgModel::PrintCfgModel(const qrx::MemTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table) {
    reload();
}

void PrintCfgModel::reload() {
    beginResetModel();
    m_fieldIndex.clear();
    for (const Column& c : columns())
        m_fieldIndex.push_back(m_table.active() ? m_table.fieldIndex(c.field) : -1);
    endResetModel();
}

void PrintCfgModel::removeRow(int row, const std::function<void()>& remove) {
    beginRemoveRows({}, row, row);
    remove();
    endRemoveRows();
}

int PrintCfgModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_table.active() ? 0 : int(m_table.rows().size());
}

int PrintCfgModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns().size());
}

QVariant PrintCfgModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int field = m_fieldIndex[size_t(index.column())];
    if (field < 0)
        return {};
    const QVariant& value = m_table.rows()[size_t(index.row())][size_t(field)];
    const Column& column = columns()[size_t(index.column())];
    if (column.checkBox) {
        if (role == Qt::CheckStateRole)
            return value.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole)
        return qrx::MemTable::toText(value, m_table.fields()[size_t(field)].type);
    return {};
}

QVariant PrintCfgModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section < int(columns().size()))
            return columns()[size_t(section)].caption;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (role == Qt::DisplayRole)
        return section + 1;
    return {};
}

Qt::ItemFlags PrintCfgModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
