#pragma once

#include "platform/MemTableColumn.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <cstddef>
#include <vector>

namespace qrx {

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    int precision = 0;
    int scale = 0;
};

// In-memory table: typed fields, rows of values (null = invalid QVariant), a cursor, edits and sorting. The values
// are kept column by column (TableColumn); rows are read through views that make each value on demand.
// Reading a field of a closed table, or a field that does not exist, raises qrx::Error.
class MemTable {
public:
    using Row = std::vector<QVariant>;

    // One row as it stands in the table; converts to a Row.
    class RowView {
    public:
        RowView(const MemTable& table, qsizetype slot) : m_table(&table), m_slot(slot) {}
        size_t size() const { return m_table->m_columns.size(); }
        QVariant operator[](size_t field) const { return m_table->m_columns[field].at(m_slot); }
        QVariant at(size_t field) const; // raises std::out_of_range
        operator Row() const;            // NOLINT: a view stands for the row it shows

    private:
        const MemTable* m_table;
        qsizetype m_slot;
    };

    // The rows in their current order (sorted or load order).
    class RowsView {
    public:
        class Iterator {
        public:
            using value_type = RowView;
            using difference_type = std::ptrdiff_t;
            Iterator(const MemTable* table, size_t row) : m_table(table), m_row(row) {}
            RowView operator*() const { return {*m_table, m_table->m_slots[m_row]}; }
            Iterator& operator++() {
                ++m_row;
                return *this;
            }
            bool operator==(const Iterator& other) const { return m_row == other.m_row; }

        private:
            const MemTable* m_table;
            size_t m_row;
        };

        explicit RowsView(const MemTable& table) : m_table(&table) {}
        size_t size() const { return m_table->m_slots.size(); }
        bool empty() const { return size() == 0; }
        RowView operator[](size_t row) const { return {*m_table, m_table->m_slots[row]}; }
        RowView at(size_t row) const; // raises std::out_of_range
        std::vector<Row> toRows() const;
        Iterator begin() const { return {m_table, 0}; }
        Iterator end() const { return {m_table, size()}; }

    private:
        const MemTable* m_table;
    };

    MemTable() = default;
    explicit MemTable(QString name) : m_name(std::move(name)) {}

    const QString& name() const { return m_name; }

    // Structure and state.
    void close();
    void open(std::vector<FieldDef> fields, std::vector<Row> rows = {});
    // For loaders: columns filled cell by cell, one per field with the field's type and all of one length.
    void open(std::vector<FieldDef> fields, std::vector<TableColumn> columns);
    bool active() const { return m_active; }
    // Raises the closed table's qrx::Error unless the table is open.
    void checkActive() const;
    const std::vector<FieldDef>& fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when absent
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    void copyFrom(const MemTable& other); // structure, rows and sort; the cursor goes to the first row

    // Cursor.
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recNo() const { return m_active && !m_slots.empty() ? m_cursor + 1 : 0; } // 1-based, 0 when empty
    void setRecNo(int recNo);

    // Values of the current row.
    QVariant value(int field) const;
    QVariant value(const QString& field) const;
    bool isNull(const QString& field) const { return !value(field).isValid() || value(field).isNull(); }
    QString asString(const QString& field) const;
    qint64 asLargeInt(const QString& field) const;
    int asInteger(const QString& field) const { return int(asLargeInt(field)); }
    double asFloat(const QString& field) const;
    bool asBoolean(const QString& field) const;
    QDateTime asDateTime(const QString& field) const;
    QByteArray asBytes(const QString& field) const;
    Row currentRow() const;
    RowsView rows() const { return RowsView(*this); }

    // Edits: append or edit, set values, then post (or cancel). deleteRecord removes the current row.
    void append();
    void edit();
    void setValue(const QString& field, const QVariant& value);
    void setValue(int field, const QVariant& value);
    void post();
    void cancel();
    void deleteRecord();
    void appendRow(const Row& row); // no edit state, cursor unchanged
    void emptyTable();

    // Sorting by ";"-separated field names ("name:D" descending, ":N" without case), nulls first; an empty text
    // restores load order. A name the table lacks raises and keeps the sort in force.
    void setIndexFieldNames(const QString& names);
    const QString& indexFieldNames() const { return m_indexFieldNames; }

    // Conversions shared with other layers.
    static QString toText(const QVariant& v, FieldType type);

private:
    enum class EditState { Browse, Insert, Edit };
    struct SortKey {
        int field = 0;
        bool descending = false;
        bool noCase = false;
    };
    std::vector<SortKey> sortKeys(const QString& names) const;
    int checkedField(const QString& field) const;
    void checkRow() const;
    void applySort();
    FieldType typeOf(int field) const { return m_fields[size_t(field)].type; }
    qsizetype rowCount() const { return qsizetype(m_slots.size()); }
    qsizetype addSlot(const Row& row); // stores a row's values; returns its slot
    void writeSlot(qsizetype slot, const Row& row);

    QString m_name;
    bool m_active = false;
    std::vector<FieldDef> m_fields;
    std::vector<TableColumn> m_columns; // one per field; a row's values share one slot, in load order
    std::vector<qsizetype> m_slots;     // the slot of each row, in the table's order
    qsizetype m_nextSlot = 0;
    int m_cursor = 0;
    bool m_eof = true;
    bool m_bof = true;
    EditState m_state = EditState::Browse;
    Row m_buffer;
    QString m_indexFieldNames;
};

} // namespace qrx
