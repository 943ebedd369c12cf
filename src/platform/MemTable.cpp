#include "platform/MemTable.h"

#include "platform/Currency.h"
#include "platform/Error.h"
#include "platform/QuotedText.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace qrx {

namespace {

bool isNullValue(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

} // namespace

MemTable::RowView::operator Row() const {
    Row row;
    row.reserve(size());
    for (size_t f = 0; f < size(); ++f)
        row.push_back((*this)[f]);
    return row;
}

QVariant MemTable::RowView::at(size_t field) const {
    if (field >= size())
        throw std::out_of_range("MemTable row: field index out of range");
    return (*this)[field];
}

std::vector<MemTable::Row> MemTable::RowsView::toRows() const {
    std::vector<Row> rows;
    rows.reserve(size());
    for (const RowView row : *this)
        rows.push_back(row);
    return rows;
}

MemTable::RowView MemTable::RowsView::at(size_t row) const {
    if (row >= size())
        throw std::out_of_range("MemTable rows: row index out of range");
    return (*this)[row];
}

void MemTable::close() {
    m_active = false;
    m_fields.clear();
    m_columns.clear();
    m_slots.clear();
    m_nextSlot = 0;
    m_cursor = 0;
    m_eof = m_bof = true;
    m_state = EditState::Browse;
    m_buffer.clear();
    m_indexFieldNames.clear();
}

void MemTable::open(std::vector<FieldDef> fields, std::vector<Row> rows) {
    close();
    m_fields = std::move(fields);
    for (const FieldDef& f : m_fields)
        m_columns.emplace_back(f.type);
    m_slots.reserve(rows.size());
    for (const Row& row : rows)
        m_slots.push_back(addSlot(row));
    m_active = true;
    first();
}

void MemTable::open(std::vector<FieldDef> fields, std::vector<TableColumn> columns) {
    const qsizetype count = columns.empty() ? 0 : columns.front().size();
    if (columns.size() != fields.size())
        throw Error(QStringLiteral("%1: %2 columns for %3 fields").arg(m_name).arg(columns.size()).arg(fields.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].type() != fields[i].type || columns[i].size() != count)
            throw Error(QStringLiteral("%1: column '%2' does not fit its field").arg(m_name, fields[i].name));
    std::vector<qsizetype> order(static_cast<size_t>(count)); // made before the old content goes: a failure leaves it
    std::iota(order.begin(), order.end(), qsizetype(0));
    close();
    m_fields = std::move(fields);
    m_columns = std::move(columns);
    m_slots = std::move(order);
    m_nextSlot = count;
    m_active = true;
    first();
}

qsizetype MemTable::addSlot(const Row& row) {
    for (size_t f = 0; f < m_columns.size(); ++f)
        m_columns[f].append(f < row.size() ? row[f] : QVariant());
    return m_nextSlot++;
}

void MemTable::writeSlot(qsizetype slot, const Row& row) {
    for (size_t f = 0; f < m_columns.size(); ++f)
        m_columns[f].set(slot, f < row.size() ? row[f] : QVariant());
}

int MemTable::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void MemTable::copyFrom(const MemTable& other) {
    if (this == &other)
        return;
    close();
    if (!other.m_active)
        return;
    m_fields = other.m_fields;
    m_columns = other.m_columns;
    m_slots = other.m_slots;
    m_nextSlot = other.m_nextSlot;
    m_indexFieldNames = other.m_indexFieldNames;
    m_active = true;
    first();
}

int MemTable::recordCount() const {
    return m_active ? int(m_slots.size()) : 0;
}

void MemTable::first() {
    m_cursor = 0;
    m_bof = true;
    m_eof = m_slots.empty();
}

void MemTable::last() {
    m_cursor = m_slots.empty() ? 0 : int(m_slots.size()) - 1;
    m_eof = true;
    m_bof = m_slots.empty();
}

void MemTable::next() {
    if (m_slots.empty() || m_cursor >= int(m_slots.size()) - 1) {
        m_eof = true;
        return;
    }
    ++m_cursor;
    m_bof = false;
    m_eof = false;
}

void MemTable::prior() {
    if (m_cursor <= 0) {
        m_bof = true;
        return;
    }
    --m_cursor;
    m_bof = false;
    m_eof = false;
}

void MemTable::setRecNo(int recNo) {
    if (recNo < 1 || recNo > int(m_slots.size()))
        return;
    m_cursor = recNo - 1;
    m_bof = m_eof = false;
}

void MemTable::checkActive() const {
    if (!m_active)
        throw Error(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
}

void MemTable::checkRow() const {
    checkActive();
    if (m_state == EditState::Browse && m_slots.empty())
        throw Error(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(m_name));
}

int MemTable::checkedField(const QString& field) const {
    checkActive();
    const int i = fieldIndex(field);
    if (i < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(m_name, field));
    return i;
}

MemTable::Row MemTable::currentRow() const {
    checkRow();
    return m_state == EditState::Browse ? Row(RowView(*this, m_slots[size_t(m_cursor)])) : m_buffer;
}

QVariant MemTable::value(int field) const {
    checkActive();
    if (field < 0 || field >= fieldCount())
        throw Error(QStringLiteral("%1: Field index %2 out of range").arg(m_name).arg(field));
    if (m_state == EditState::Browse && m_slots.empty())
        return {}; // an empty table reads as nulls
    checkRow();
    return m_state == EditState::Browse ? m_columns[size_t(field)].at(m_slots[size_t(m_cursor)])
                                        : m_buffer[size_t(field)];
}

QVariant MemTable::value(const QString& field) const {
    return value(checkedField(field));
}

QString MemTable::toText(const QVariant& v, FieldType type) {
    if (isNullValue(v))
        return {};
    switch (type) {
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Currency:
        if (Currency::holds(v))
            return v.value<Currency>().toText();
        [[fallthrough]];
    case FieldType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Date:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldType::Time:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dt.toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case FieldType::Blob:
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

QString MemTable::asString(const QString& field) const {
    const int i = checkedField(field);
    return toText(value(i), typeOf(i));
}

qint64 MemTable::asLargeInt(const QString& field) const {
    const int i = checkedField(field);
    const QVariant v = value(i);
    if (isNullValue(v))
        return 0;
    switch (typeOf(i)) {
    case FieldType::Integer:
    case FieldType::Boolean:
        return v.toLongLong();
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
        return qint64(std::llround(v.toDouble()));
    default: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(QuotedText(v.toString())));
        return n;
    }
    }
}

double MemTable::asFloat(const QString& field) const {
    const int i = checkedField(field);
    const QVariant v = value(i);
    if (isNullValue(v))
        return 0.0;
    bool ok = true;
    const double d = typeOf(i) == FieldType::String || typeOf(i) == FieldType::Memo
                         ? v.toString().trimmed().toDouble(&ok)
                         : v.toDouble(&ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(QuotedText(v.toString())));
    return d;
}

bool MemTable::asBoolean(const QString& field) const {
    const int i = checkedField(field);
    const QVariant v = value(i);
    if (isNullValue(v))
        return false;
    if (typeOf(i) == FieldType::String || typeOf(i) == FieldType::Memo) {
        const QString t = v.toString().trimmed();
        if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid boolean value").arg(QuotedText(t)));
        return n != 0;
    }
    return v.toBool();
}

QDateTime MemTable::asDateTime(const QString& field) const {
    const int i = checkedField(field);
    const QVariant v = value(i);
    if (isNullValue(v))
        return {};
    switch (typeOf(i)) {
    case FieldType::Date:
        return QDateTime(v.toDate(), QTime(0, 0));
    case FieldType::Time:
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    case FieldType::DateTime:
        return v.toDateTime();
    default: {
        const QString t = v.toString().trimmed();
        for (const auto* format :
             {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd"}) {
            const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
            if (dt.isValid())
                return dt;
        }
        throw Error(QStringLiteral("'%1' is not a valid date and time").arg(QuotedText(t)));
    }
    }
}

QByteArray MemTable::asBytes(const QString& field) const {
    const int i = checkedField(field);
    const QVariant v = value(i);
    if (isNullValue(v))
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return v.toString().toUtf8();
}

void MemTable::append() {
    checkActive();
    if (m_state != EditState::Browse)
        post();
    m_buffer.assign(m_fields.size(), QVariant());
    m_state = EditState::Insert;
}

void MemTable::edit() {
    checkActive();
    if (m_state != EditState::Browse)
        return;
    if (m_slots.empty())
        throw Error(QStringLiteral("%1: Cannot edit an empty dataset").arg(m_name));
    m_buffer = currentRow();
    m_state = EditState::Edit;
}

void MemTable::setValue(const QString& field, const QVariant& value) {
    setValue(checkedField(field), value);
}

void MemTable::setValue(int field, const QVariant& value) {
    checkActive();
    if (m_state == EditState::Browse)
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(m_name));
    if (field < 0 || field >= fieldCount())
        throw Error(QStringLiteral("%1: Field index %2 out of range").arg(m_name).arg(field));
    m_buffer[size_t(field)] = value;
}

void MemTable::post() {
    checkActive();
    if (m_state == EditState::Browse)
        return;
    qsizetype slot = 0;
    if (m_state == EditState::Insert) {
        slot = addSlot(m_buffer);
        m_slots.push_back(slot);
    } else {
        slot = m_slots[size_t(m_cursor)];
        writeSlot(slot, m_buffer);
    }
    m_buffer.clear();
    m_state = EditState::Browse;
    applySort();
    const auto it = std::find(m_slots.begin(), m_slots.end(), slot);
    m_cursor = int(it - m_slots.begin());
    m_bof = m_eof = false;
}

void MemTable::cancel() {
    m_buffer.clear();
    m_state = EditState::Browse;
}

void MemTable::deleteRecord() {
    checkActive();
    cancel();
    if (m_slots.empty())
        throw Error(QStringLiteral("%1: Cannot delete from an empty dataset").arg(m_name));
    m_slots.erase(m_slots.begin() + m_cursor); // the row's cells stay unused until the table is emptied
    if (m_cursor >= int(m_slots.size()))
        m_cursor = std::max(0, int(m_slots.size()) - 1);
    m_eof = m_slots.empty();
    m_bof = m_slots.empty();
}

void MemTable::appendRow(const Row& row) {
    checkActive();
    m_slots.push_back(addSlot(row));
    if (m_slots.size() == 1)
        first();
}

void MemTable::emptyTable() {
    checkActive();
    cancel();
    for (TableColumn& column : m_columns)
        column.clear();
    m_slots.clear();
    m_nextSlot = 0;
    first();
}

void MemTable::setIndexFieldNames(const QString& names) {
    if (m_active)
        sortKeys(names); // a name the table lacks raises here and leaves the sort as it was
    m_indexFieldNames = names;
    if (!m_active)
        return;
    applySort();
    first();
}

// "name[:D|:A|:N];..." as the data-access library reads it: D descending, A ascending, N without case.
std::vector<MemTable::SortKey> MemTable::sortKeys(const QString& names) const {
    std::vector<SortKey> keys;
    for (const QString& part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString name = part.trimmed();
        SortKey key;
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            const QString options = name.mid(colon + 1).toUpper();
            key.descending = options.contains(QLatin1Char('D'));
            key.noCase = options.contains(QLatin1Char('N'));
            name = name.left(colon).trimmed();
        }
        key.field = fieldIndex(name);
        if (key.field < 0)
            throw Error(QStringLiteral("%1: Field '%2' not found").arg(m_name, name));
        keys.push_back(key);
    }
    return keys;
}

void MemTable::applySort() {
    const std::vector<SortKey> keys = sortKeys(m_indexFieldNames);
    // Slots follow the load order, so they break ties.
    std::stable_sort(m_slots.begin(), m_slots.end(), [&](qsizetype a, qsizetype b) {
        for (const SortKey& k : keys) {
            int c = m_columns[size_t(k.field)].compare(a, b, k.noCase);
            if (k.descending)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        return a < b;
    });
}

} // namespace qrx
