#pragma once

#include <QAbstractTableModel>
#include <functional>

namespace qrx {
class MemTable;
}

// The rows of the style list's query for its grid: read-only columns, the default flag as a check box, the row
// number in the vertical header.
class PrintCfgModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        QString field;
        int width;
        bool checkBox;
    };
    static const std::vector<Column>& columns();

    explicit PrintCfgModel(const qrx::MemTable& table, QObject* parent = nullptr);

    // The table changed as a whole (loaded), or loses one row through remove.
    void reload();
    void removeRow(int row, const std::function<void()>& remove);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const qrx::MemTable& m_table;
    std::vector<int> m_fieldIndex; // the table's field of each column, -1 when absent
};
