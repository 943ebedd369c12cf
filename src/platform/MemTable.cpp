#include "platform/MemTable.h"

#include "platform/Currency.h"
#include "platform/Error.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qrx {

namespace {

bool isNullValue(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

int compareValues(const QVariant& a, const QVariant& b, FieldType type) {
    const bool an = isNullValue(a);
    const bool bn = isNullValue(b);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case FieldType::Integer:
    case FieldType::Boolean: {
        // UInt64 values above the signed range are held unsigned.
        auto wide = [](const QVariant& v) {
            return v.typeId() == QMetaType::ULongLong ? __int128(v.toULongLong()) : __int128(v.toLongLong());
        };
        const auto x = wide(a), y = wide(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Currency:
        if (Currency::holds(a) && Currency::holds(b)) {
            const Currency x = a.value<Currency>(), y = b.value<Currency>();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        [[fallthrough]];
    case FieldType::Float:
    case FieldType::Bcd: {
        const auto x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return QVariant::compare(a, b) == QPartialOrdering::Less      ? -1
               : QVariant::compare(a, b) == QPartialOrdering::Greater ? 1
                                                                      : 0;
    case FieldType::Blob: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        return QString::compare(a.toString(), b.toString());
    }
}

} // namespace

void MemTable::close() {
    m_active = false;
    m_fields.clear();
    m_rows.clear();
    m_loadOrder.clear();
    m_nextOrder = 0;
    m_cursor = 0;
    m_eof = m_bof = true;
    m_state = EditState::Browse;
    m_buffer.clear();
    m_indexFieldNames.clear();
}

void MemTable::open(std::vector<FieldDef> fields, std::vector<Row> rows) {
    close();
    m_fields = std::move(fields);
    for (auto& row : rows)
        row.resize(m_fields.size());
    m_rows = std::move(rows);
    m_loadOrder.resize(m_rows.size());
    std::iota(m_loadOrder.begin(), m_loadOrder.end(), 0);
    m_nextOrder = qint64(m_rows.size());
    m_active = true;
    first();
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
    m_rows = other.m_rows;
    m_loadOrder = other.m_loadOrder;
    m_nextOrder = other.m_nextOrder;
    m_indexFieldNames = other.m_indexFieldNames;
    m_active = true;
    first();
}

int MemTable::recordCount() const {
    return m_active ? int(m_rows.size()) : 0;
}

void MemTable::first() {
    m_cursor = 0;
    m_bof = true;
    m_eof = m_rows.empty();
}

void MemTable::last() {
    m_cursor = m_rows.empty() ? 0 : int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.empty();
}

void MemTable::next() {
    if (m_rows.empty() || m_cursor >= int(m_rows.size()) - 1) {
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
    if (recNo < 1 || recNo > int(m_rows.size()))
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
    if (m_state == EditState::Browse && m_rows.empty())
        throw Error(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(m_name));
}

int MemTable::checkedField(const QString& field) const {
    checkActive();
    const int i = fieldIndex(field);
    if (i < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(m_name, field));
    return i;
}

const MemTable::Row& MemTable::currentRow() const {
    checkRow();
    return m_state == EditState::Browse ? m_rows[size_t(m_cursor)] : m_buffer;
}

QVariant MemTable::value(int field) const {
    checkActive();
    if (field < 0 || field >= fieldCount())
        throw Error(QStringLiteral("%1: Field index %2 out of range").arg(m_name).arg(field));
    if (m_state == EditState::Browse && m_rows.empty())
        return {}; // an empty table reads as nulls
    return currentRow()[size_t(field)];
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
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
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
        throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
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
            throw Error(QStringLiteral("'%1' is not a valid boolean value").arg(t));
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
        throw Error(QStringLiteral("'%1' is not a valid date and time").arg(t));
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
    if (m_rows.empty())
        throw Error(QStringLiteral("%1: Cannot edit an empty dataset").arg(m_name));
    m_buffer = m_rows[size_t(m_cursor)];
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
    qint64 order = 0;
    if (m_state == EditState::Insert) {
        m_rows.push_back(std::move(m_buffer));
        order = m_nextOrder++;
        m_loadOrder.push_back(order);
        m_cursor = int(m_rows.size()) - 1;
    } else {
        m_rows[size_t(m_cursor)] = std::move(m_buffer);
        order = m_loadOrder[size_t(m_cursor)];
    }
    m_buffer.clear();
    m_state = EditState::Browse;
    applySort();
    const auto it = std::find(m_loadOrder.begin(), m_loadOrder.end(), order);
    m_cursor = int(it - m_loadOrder.begin());
    m_bof = m_eof = false;
}

void MemTable::cancel() {
    m_buffer.clear();
    m_state = EditState::Browse;
}

void MemTable::deleteRecord() {
    checkActive();
    cancel();
    if (m_rows.empty())
        throw Error(QStringLiteral("%1: Cannot delete from an empty dataset").arg(m_name));
    m_rows.erase(m_rows.begin() + m_cursor);
    m_loadOrder.erase(m_loadOrder.begin() + m_cursor);
    if (m_cursor >= int(m_rows.size()))
        m_cursor = std::max(0, int(m_rows.size()) - 1);
    m_eof = m_rows.empty();
    m_bof = m_rows.empty();
}

void MemTable::appendRow(Row row) {
    checkActive();
    row.resize(m_fields.size());
    m_rows.push_back(std::move(row));
    m_loadOrder.push_back(m_nextOrder++);
    if (m_rows.size() == 1)
        first();
}

void MemTable::emptyTable() {
    checkActive();
    cancel();
    m_rows.clear();
    m_loadOrder.clear();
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
    std::vector<size_t> perm(m_rows.size());
    std::iota(perm.begin(), perm.end(), size_t(0));
    std::stable_sort(perm.begin(), perm.end(), [&](size_t a, size_t b) {
        for (const SortKey& k : keys) {
            const QVariant& x = m_rows[a][size_t(k.field)];
            const QVariant& y = m_rows[b][size_t(k.field)];
            int c = k.noCase && !isNullValue(x) && !isNullValue(y)
                        ? QString::compare(x.toString(), y.toString(), Qt::CaseInsensitive)
                        : compareValues(x, y, typeOf(k.field));
            if (k.descending)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        return m_loadOrder[a] < m_loadOrder[b];
    });
    std::vector<Row> rows;
    std::vector<qint64> order;
    rows.reserve(perm.size());
    order.reserve(perm.size());
    for (const size_t p : perm) {
        rows.push_back(std::move(m_rows[p]));
        order.push_back(m_loadOrder[p]);
    }
    m_rows = std::move(rows);
    m_loadOrder = std::move(order);
}

} // namespace qrx
