#pragma once

#include "platform/MemTable.h"
#include "setup/GridStyles.h"

#include <QAbstractTableModel>
#include <functional>
#include <vector>

// One column of a grid list: caption, the field it shows, how it shows it.
struct GridColumn {
    enum class Kind { Text, CheckBox };
    QString caption;
    QString field;
    Kind kind = Kind::Text;
    int width = 100;
    bool visible = true;
    bool readOnly = true;
};

// The grid's view of a memory table: one view row per record, in load order or sorted by a column's display
// text. The table stays the owner of the data; changes to it go through this model so that the grid follows.
class GridTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    GridTableModel(qrx::MemTable& table, std::vector<GridColumn> columns, QObject* parent = nullptr);

    qrx::MemTable& table() const { return m_table; }
    const std::vector<GridColumn>& columns() const { return m_columns; }
    void setStyles(const GridStyles& styles) { m_styles = styles; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The text a cell shows (check boxes as "True"/"False").
    QString displayText(int viewRow, int column) const;
    // The record position (0-based, in the table) of a view row.
    int recordOf(int viewRow) const { return m_order.at(size_t(viewRow)); }
    // The view row of the first record whose field holds value (compared as 64-bit integers), -1 when none.
    int findRow(const QString& field, qint64 value) const;
    // Moves the table's cursor to the record of a view row.
    void setCurrentRow(int viewRow);

    // Call after the table was loaded, closed or changed outside the model: back to load order.
    void reload();
    void clearSort();
    // Deletes the record of a view row from the table.
    void removeRecordAt(int viewRow);
    // Appends a record (fill sets its values; it runs between Append and Post) as the last view row.
    void appendRecord(const std::function<void(qrx::MemTable&)>& fill);
    // Edits the record of a view row.
    void editRecordAt(int viewRow, const std::function<void(qrx::MemTable&)>& fill);

private:
    void setOrder(std::vector<int> order); // keeps selections and the current row on their records

    qrx::MemTable& m_table;
    std::vector<GridColumn> m_columns;
    std::vector<int> m_order; // view row -> record position
    GridStyles m_styles;
};
