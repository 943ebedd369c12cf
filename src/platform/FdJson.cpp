#include "FdJson.h"

#include "Currency.h"
#include "Error.h"
#include "JsonDepth.h"
#include "LocalTimeOffsets.h"

#include <QHash>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <charconv>
#include <cstring>
#include <optional>

namespace qrx {

namespace {

using Value = rapidjson::Value;

Error invalid(const QString& what) {
    return Error(QStringLiteral("Invalid data set: ") + what);
}

QString textOf(const char* s, size_t n) {
    return QString::fromUtf8(s, qsizetype(n));
}

bool sameAsciiNoCase(const char* a, size_t n, const char* b) {
    for (size_t i = 0; i < n; ++i) {
        if (b[i] == '\0')
            return false;
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return b[n] == '\0';
}

// Keys are looked up without regard to case, as the library itself does.
const Value* member(const Value& object, const char* key) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        if (sameAsciiNoCase(it->name.GetString(), it->name.GetStringLength(), key))
            return &it->value;
    return nullptr;
}

const Value& requiredObject(const Value& parent, const char* key, const char* where) {
    const Value* v = member(parent, key);
    if (!v)
        throw invalid(QStringLiteral("%1 has no \"%2\"").arg(QLatin1String(where), QLatin1String(key)));
    if (!v->IsObject())
        throw invalid(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    return *v;
}

// A number read from a property, or the default when the key is left out or holds no number.
int intProperty(const Value& object, const char* key) {
    const Value* v = member(object, key);
    int n = 0;
    if (v && v->IsString())
        std::from_chars(v->GetString(), v->GetString() + v->GetStringLength(), n);
    return n;
}

// How a stored column is read. Reference columns hold nested data sets and are not loaded.
enum class Kind { String, Memo, Integer, Float, Currency, Bcd, Boolean, Date, Time, DateTime, Blob, Skip };

struct TypeName {
    const char* name;
    Kind kind;
};

constexpr TypeName TypeNames[] = {
    {"Boolean", Kind::Boolean},
    {"SByte", Kind::Integer},
    {"Int16", Kind::Integer},
    {"Int32", Kind::Integer},
    {"Int64", Kind::Integer},
    {"Byte", Kind::Integer},
    {"UInt16", Kind::Integer},
    {"UInt32", Kind::Integer},
    {"UInt64", Kind::Integer},
    {"Single", Kind::Float},
    {"Double", Kind::Float},
    {"Extended", Kind::Float},
    {"Currency", Kind::Currency},
    {"BCD", Kind::Bcd},
    {"FmtBCD", Kind::Bcd},
    {"DateTime", Kind::DateTime},
    {"Time", Kind::Time},
    {"Date", Kind::Date},
    {"DateTimeStamp", Kind::DateTime},
    {"TimeIntervalFull", Kind::String},
    {"TimeIntervalYM", Kind::String},
    {"TimeIntervalDS", Kind::String},
    {"AnsiString", Kind::String},
    {"WideString", Kind::String},
    {"ByteString", Kind::Blob},
    {"Blob", Kind::Blob},
    {"Memo", Kind::Memo},
    {"WideMemo", Kind::Memo},
    {"XML", Kind::Memo},
    {"HBlob", Kind::Blob},
    {"HMemo", Kind::Memo},
    {"WideHMemo", Kind::Memo},
    {"HBFile", Kind::Blob},
    {"RowSetRef", Kind::Skip},
    {"CursorRef", Kind::Skip},
    {"RowRef", Kind::Skip},
    {"ArrayRef", Kind::Skip},
    {"ParentRowRef", Kind::Integer},
    {"GUID", Kind::String},
    {"Object", Kind::Skip},
};

FieldType fieldTypeOf(Kind kind) {
    switch (kind) {
    case Kind::Memo:
        return FieldType::Memo;
    case Kind::Integer:
        return FieldType::Integer;
    case Kind::Float:
        return FieldType::Float;
    case Kind::Currency:
        return FieldType::Currency;
    case Kind::Bcd:
        return FieldType::Bcd;
    case Kind::Boolean:
        return FieldType::Boolean;
    case Kind::Date:
        return FieldType::Date;
    case Kind::Time:
        return FieldType::Time;
    case Kind::DateTime:
        return FieldType::DateTime;
    case Kind::Blob:
        return FieldType::Blob;
    default:
        return FieldType::String;
    }
}

struct Column {
    QByteArray name; // as stored, UTF-8
    Kind kind = Kind::String;
    int field = -1; // index in the target, -1 for a column that is not loaded
    // The previous row's text and value: repeated values (names, units, dates) share one converted value.
    const char* lastText = nullptr;
    size_t lastLength = 0;
    QVariant lastValue;
};

// Fixed-width decimal digits; -1 when any is not a digit.
int digits(const char* s, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "yyyymmdd"
bool parseDate(const char* s, size_t n, QDate& date) {
    if (n < 8)
        return false;
    const int y = digits(s, 4), m = digits(s + 4, 2), d = digits(s + 6, 2);
    if (y < 0 || m < 0 || d < 0)
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

// "hhnnss" with an optional fraction of a second (".zzz", extra digits ignored)
bool parseTime(const char* s, size_t n, QTime& time) {
    if (n < 6)
        return false;
    const int h = digits(s, 2), mi = digits(s + 2, 2), sec = digits(s + 4, 2);
    if (h < 0 || mi < 0 || sec < 0)
        return false;
    int ms = 0;
    if (n > 6) {
        if (s[6] != '.' || n == 7)
            return false;
        int scale = 100;
        for (size_t i = 7; i < n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            ms += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    time = QTime(h, mi, sec, ms);
    return time.isValid();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

class Loader {
public:
    explicit Loader(const Value& table) : m_table(table) {}

    void load(MemTable& target) {
        readColumns();
        readRows();
        target.open(std::move(m_fields), std::move(m_rows));
    }

private:
    void readColumns() {
        const Value* list = member(m_table, "ColumnList");
        if (!list)
            throw invalid(QStringLiteral("the table has no column list"));
        if (!list->IsArray())
            throw invalid(QStringLiteral("\"ColumnList\" is not an array"));
        int position = 0;
        for (const Value& c : list->GetArray()) {
            ++position;
            if (!c.IsObject())
                throw invalid(QStringLiteral("column %1 is not an object").arg(position));
            const Value* name = member(c, "Name");
            if (!name || !name->IsString())
                throw invalid(QStringLiteral("column %1 has no name").arg(position));
            const Value* type = member(c, "DataType");
            if (!type || !type->IsString())
                throw invalid(QStringLiteral("column '%1' has no data type")
                                  .arg(textOf(name->GetString(), name->GetStringLength())));
            Column column;
            column.name = QByteArray(name->GetString(), qsizetype(name->GetStringLength()));
            column.kind = kindOf(*type, column.name);
            if (column.kind != Kind::Skip) {
                column.field = int(m_fields.size());
                FieldDef def;
                def.name = QString::fromUtf8(column.name);
                def.type = fieldTypeOf(column.kind);
                def.size = intProperty(c, "Size");
                def.precision = intProperty(c, "Precision");
                def.scale = intProperty(c, "Scale");
                m_fields.push_back(std::move(def));
            }
            m_byFoldedName.insert(QString::fromUtf8(column.name).toCaseFolded(), int(m_columns.size()));
            m_columns.push_back(std::move(column));
        }
    }

    static Kind kindOf(const Value& type, const QByteArray& column) {
        for (const TypeName& t : TypeNames)
            if (sameAsciiNoCase(type.GetString(), type.GetStringLength(), t.name))
                return t.kind;
        throw invalid(QStringLiteral("column '%1' has the unknown data type '%2'")
                          .arg(QString::fromUtf8(column), textOf(type.GetString(), type.GetStringLength())));
    }

    void readRows() {
        const Value* list = member(m_table, "RowList");
        if (!list)
            return; // stored without data
        if (!list->IsArray())
            throw invalid(QStringLiteral("\"RowList\" is not an array"));
        m_rows.reserve(list->Size());
        const size_t width = m_fields.size();
        for (const Value& row : list->GetArray()) {
            ++m_rowNumber;
            if (!row.IsObject())
                throw invalid(QStringLiteral("row %1 is not an object").arg(m_rowNumber));
            const Value* current = nullptr;
            const Value* original = nullptr;
            bool deleted = false;
            for (auto it = row.MemberBegin(); it != row.MemberEnd(); ++it) {
                const char* k = it->name.GetString();
                const size_t n = it->name.GetStringLength();
                if (sameAsciiNoCase(k, n, "Current"))
                    current = &it->value;
                else if (sameAsciiNoCase(k, n, "Original"))
                    original = &it->value;
                else if (sameAsciiNoCase(k, n, "RowState"))
                    deleted = it->value.IsString() &&
                              sameAsciiNoCase(it->value.GetString(), it->value.GetStringLength(), "Deleted");
            }
            if (deleted)
                continue;
            const Value* values = current ? current : original;
            MemTable::Row out(width);
            if (values) {
                if (!values->IsObject())
                    throw invalid(QStringLiteral("the values of row %1 are not an object").arg(m_rowNumber));
                readValues(*values, out);
            }
            m_rows.push_back(std::move(out));
        }
    }

    int columnOf(const Value& key) {
        const char* k = key.GetString();
        const size_t n = key.GetStringLength();
        // Values usually follow the column order: try the next column, then every name as written, and only then
        // a match without regard to case.
        auto same = [&](int i) {
            const QByteArray& name = m_columns[size_t(i)].name;
            return size_t(name.size()) == n && std::memcmp(name.constData(), k, n) == 0;
        };
        if (m_hint < int(m_columns.size()) && same(m_hint))
            return m_hint++;
        for (int i = 0; i < int(m_columns.size()); ++i)
            if (same(i)) {
                m_hint = i + 1;
                return i;
            }
        const auto it = m_byFoldedName.constFind(textOf(k, n).toCaseFolded());
        if (it == m_byFoldedName.constEnd())
            return -1;
        m_hint = it.value() + 1;
        return it.value();
    }

    void readValues(const Value& values, MemTable::Row& out) {
        m_hint = 0;
        for (auto it = values.MemberBegin(); it != values.MemberEnd(); ++it) {
            const int c = columnOf(it->name);
            if (c < 0 || m_columns[size_t(c)].field < 0 || it->value.IsNull())
                continue;
            Column& column = m_columns[size_t(c)];
            const Value& v = it->value;
            if (v.IsString()) {
                const char* text = v.GetString();
                const size_t length = v.GetStringLength();
                if (column.lastText && length == column.lastLength && std::memcmp(text, column.lastText, length) == 0) {
                    out[size_t(column.field)] = column.lastValue;
                    continue;
                }
                column.lastValue = convert(column, v);
                column.lastText = text;
                column.lastLength = length;
                out[size_t(column.field)] = column.lastValue;
            } else {
                out[size_t(column.field)] = convert(column, v);
            }
        }
    }

    Error badValue(const Column& column, const Value& v, const char* what) const {
        QString shown = v.IsString() ? textOf(v.GetString(), v.GetStringLength()) : QStringLiteral("(not a text)");
        if (shown.size() > 60)
            shown = shown.left(60) + QStringLiteral("...");
        return invalid(QStringLiteral("row %1, column '%2': '%3' is not a valid %4")
                           .arg(m_rowNumber)
                           .arg(QString::fromUtf8(column.name), shown, QLatin1String(what)));
    }

    // A local date and time. Qt's local-time conversion asks the C library, which re-reads the zone for every
    // value when TZ is unset; the offsets come from one table per load instead. The value keeps the wall-clock
    // fields it was written with, also in an hour that a change of offset skips or repeats.
    QDateTime localDateTime(const QDate& date, const QTime& time) {
        if (!m_offsets)
            m_offsets.emplace();
        const qint64 wall = (date.toJulianDay() - EpochJulianDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
        return QDateTime(date, time, Qt::OffsetFromUTC, m_offsets->offsetAt(wall));
    }

    QVariant convert(const Column& column, const Value& v) {
        if (column.kind == Kind::Boolean) {
            if (v.IsBool())
                return v.GetBool();
            if (v.IsString() && sameAsciiNoCase(v.GetString(), v.GetStringLength(), "true"))
                return true;
            if (v.IsString() && sameAsciiNoCase(v.GetString(), v.GetStringLength(), "false"))
                return false;
            throw badValue(column, v, "boolean");
        }
        // Numbers arrive as their written digits, so every other kind reads a text.
        if (!v.IsString())
            throw badValue(column, v, "value");
        const char* s = v.GetString();
        const size_t n = v.GetStringLength();
        switch (column.kind) {
        case Kind::String:
        case Kind::Memo:
            return textOf(s, n);
        case Kind::Integer: {
            qint64 i = 0;
            const auto r = std::from_chars(s, s + n, i);
            if (n != 0 && r.ec == std::errc() && r.ptr == s + n)
                return i;
            quint64 u = 0; // UInt64 above the signed range
            const auto ru = std::from_chars(s, s + n, u);
            if (n == 0 || ru.ec != std::errc() || ru.ptr != s + n)
                throw badValue(column, v, "integer");
            return u;
        }
        case Kind::Currency: {
            const std::optional<Currency> c = Currency::fromText(std::string_view(s, n));
            if (!c)
                throw badValue(column, v, "currency value");
            return c->toVariant();
        }
        case Kind::Float: {
            double d = 0;
            const auto r = std::from_chars(s, s + n, d);
            if (n == 0 || r.ec != std::errc() || r.ptr != s + n)
                throw badValue(column, v, "number");
            return d;
        }
        case Kind::Bcd: {
            // The exact digits are kept; BCD may hold more than a double does.
            double d = 0;
            const auto r = std::from_chars(s, s + n, d);
            if (n == 0 || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) || r.ptr != s + n)
                throw badValue(column, v, "number");
            return QString::fromLatin1(s, qsizetype(n));
        }
        case Kind::Date: {
            QDate date;
            if (!parseDate(s, n, date) || (n > 8 && s[8] != 'T'))
                throw badValue(column, v, "date");
            return date;
        }
        case Kind::Time: {
            QTime time;
            if (!parseTime(s, n, time))
                throw badValue(column, v, "time");
            return time;
        }
        case Kind::DateTime: {
            QDate date;
            QTime time(0, 0);
            if (!parseDate(s, n, date) || (n > 8 && (s[8] != 'T' || !parseTime(s + 9, n - 9, time))))
                throw badValue(column, v, "date and time");
            return localDateTime(date, time);
        }
        case Kind::Blob: {
            if (n % 2 != 0)
                throw badValue(column, v, "hexadecimal byte string");
            QByteArray bytes(qsizetype(n / 2), Qt::Uninitialized);
            char* o = bytes.data();
            for (size_t i = 0; i < n; i += 2) {
                const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
                if (hi < 0 || lo < 0)
                    throw badValue(column, v, "hexadecimal byte string");
                *o++ = char(hi * 16 + lo);
            }
            return bytes;
        }
        case Kind::Boolean:
        case Kind::Skip:
            break;
        }
        return {};
    }

    const Value& m_table;
    std::vector<Column> m_columns;
    QHash<QString, int> m_byFoldedName;
    std::vector<FieldDef> m_fields;
    std::vector<MemTable::Row> m_rows;
    int m_rowNumber = 0;
    int m_hint = 0;
    static constexpr qint64 EpochJulianDay = 2440588; // 1970-01-01
    std::optional<LocalTimeOffsets> m_offsets;
};

} // namespace

void ReadFdJson(QByteArray&& data, MemTable& target) {
    char* text = data.data(); // detaches: the parse writes into the buffer
    qsizetype length = data.size();
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    if (length == 0)
        throw invalid(QStringLiteral("the data is empty"));
    if (std::memchr(text, '\0', size_t(length)))
        throw invalid(QStringLiteral("the data is not JSON text (it holds a NUL byte)"));
    // Numbers keep their written digits (BCD); the depth limit keeps hostile nesting off the stack.
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::Document document;
    rapidjson::InsituStringStream stream(text);
    const json::ParseOutcome parsed = json::parseDocument<flags>(document, stream);
    if (!parsed.ok())
        throw invalid(
            QStringLiteral("not JSON (%1 at offset %2)").arg(QLatin1String(parsed.message())).arg(parsed.offset));
    if (!document.IsObject())
        throw invalid(QStringLiteral("the data is not a JSON object"));
    const Value& fdbs = requiredObject(document, "FDBS", "the data");
    const Value& manager = requiredObject(fdbs, "Manager", "\"FDBS\"");
    const Value* tables = member(manager, "TableList");
    if (!tables)
        throw invalid(QStringLiteral("\"Manager\" has no \"TableList\""));
    if (!tables->IsArray())
        throw invalid(QStringLiteral("\"TableList\" is not an array"));
    if (tables->Empty())
        throw invalid(QStringLiteral("the table list is empty"));
    const Value& table = (*tables)[0];
    if (!table.IsObject())
        throw invalid(QStringLiteral("the table is not an object"));
    Loader(table).load(target);
}

void ReadFdJson(const QByteArray& data, MemTable& target) {
    ReadFdJson(QByteArray(data), target);
}

} // namespace qrx
