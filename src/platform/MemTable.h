#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <vector>

namespace qrx {

// Column types a memory table can hold (the data-access library's types, folded to what the program needs).
enum class FieldType {
    String,   // AnsiString, WideString, GUID, intervals
    Memo,     // Memo, WideMemo, XML
    Integer,  // SByte .. UInt64, AutoInc
    Float,    // Single, Double, Extended
    Currency, // Currency
    Bcd,      // BCD, FmtBCD: the exact text is kept as a string value
    Boolean,
    Date,
    Time,
    DateTime, // DateTime, DateTimeStamp
    Blob,     // Blob, ByteString, HBlob, graphics
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    int precision = 0;
    int scale = 0;
};

// In-memory table: typed fields, rows of values (null = invalid QVariant), a cursor, edits and sorting.
// Reading a field of a closed table, or a field that does not exist, raises qrx::Error.
class MemTable {
public:
    using Row = std::vector<QVariant>;

    MemTable() = default;
    explicit MemTable(QString name) : m_name(std::move(name)) {}

    const QString& name() const { return m_name; }

    // Structure and state.
    void close();
    void open(std::vector<FieldDef> fields, std::vector<Row> rows = {});
    bool active() const { return m_active; }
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
    int recNo() const { return m_active && !m_rows.empty() ? m_cursor + 1 : 0; } // 1-based, 0 when empty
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
    const Row& currentRow() const;
    const std::vector<Row>& rows() const { return m_rows; }

    // Edits: append or edit, set values, then post (or cancel). deleteRecord removes the current row.
    void append();
    void edit();
    void setValue(const QString& field, const QVariant& value);
    void setValue(int field, const QVariant& value);
    void post();
    void cancel();
    void deleteRecord();
    void appendRow(Row row); // fast path for loaders: no edit state, cursor unchanged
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
    void checkActive() const;
    void checkRow() const;
    void applySort();
    FieldType typeOf(int field) const { return m_fields[size_t(field)].type; }

    QString m_name;
    bool m_active = false;
    std::vector<FieldDef> m_fields;
    std::vector<Row> m_rows;
    std::vector<qint64> m_loadOrder; // load position of each row, kept in step with m_rows
    qint64 m_nextOrder = 0;
    int m_cursor = 0;
    bool m_eof = true;
    bool m_bof = true;
    EditState m_state = EditState::Browse;
    Row m_buffer;
    QString m_indexFieldNames;
};

} // namespace qrx
