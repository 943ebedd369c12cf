#include "platform/FdJson.h"

#include "platform/Currency.h"
#include "platform/DataSetLimits.h"
#include "platform/Error.h"
#include "platform/JsonDepth.h"
#include "platform/LocalTimeOffsets.h"
#include "platform/QuotedText.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qrx {

namespace {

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

template <class Word> bool sameWord(const char* a, const char* b) {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}

// Keys and values are short: whole words, the last one overlapping the one before, beat a call to memcmp.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (!sameWord<quint64>(a + i, b + i))
                return false;
        return sameWord<quint64>(a + n - 8, b + n - 8);
    }
    if (n >= 4)
        return sameWord<quint32>(a, b) && sameWord<quint32>(a + n - 4, b + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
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
    // The last text read and its slot: repeated values (names, units, dates) are converted once.
    const char* lastText = nullptr;
    size_t lastLength = 0;
    qsizetype lastSlot = -1;
};

// Up to four pairs of decimal digits (eight characters), each pair's value in out; false when any is not a digit.
// The digits are checked and read a word at a time where words are little-endian.
template <int pairs> bool digitPairs(const char* s, int* out) {
    if constexpr (std::endian::native == std::endian::little) {
        quint64 word = 0;
        std::memcpy(&word, s, size_t(pairs) * 2);
        constexpr quint64 used = pairs == 4 ? ~quint64(0) : (quint64(1) << (pairs * 16)) - 1;
        constexpr quint64 zeros = 0x3030303030303030u & used;
        // Each character's high nibble is 3, and adding 6 does not carry into it: '0' to '9'.
        constexpr quint64 HighNibbles = 0xF0F0F0F0F0F0F0F0u;
        if ((word & HighNibbles & used) != zeros || ((word + 0x0606060606060606u) & HighNibbles & used) != zeros)
            return false;
        // The first digit of a pair is its low byte.
        const quint64 values = word - zeros;
        const quint64 twoDigits = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFu;
        for (int i = 0; i < pairs; ++i)
            out[i] = int(twoDigits >> (16 * i) & 0xFF);
        return true;
    }
    for (int i = 0; i < pairs; ++i) {
        const char high = s[2 * i], low = s[2 * i + 1];
        if (high < '0' || high > '9' || low < '0' || low > '9')
            return false;
        out[i] = (high - '0') * 10 + (low - '0');
    }
    return true;
}

// "yyyymmdd"
bool parseDate(const char* s, size_t n, QDate& date) {
    if (n < 8)
        return false;
    int p[4];
    if (!digitPairs<4>(s, p))
        return false;
    const int y = p[0] * 100 + p[1], m = p[2], d = p[3];
    // As QDate(y, m, d) has it (the proleptic Gregorian calendar, no year 0), without its calendar lookups.
    static constexpr int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    if (y == 0 || m < 1 || m > 12 || d < 1 || d > MonthDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return false;
    const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    date = QDate::fromJulianDay(d + (153 * mm + 2) / 5 + 365 * qint64(yy) + yy / 4 - yy / 100 + yy / 400 - 32045);
    return true;
}

// "hhnnss" with an optional fraction of a second (".zzz", extra digits ignored)
bool parseTime(const char* s, size_t n, QTime& time) {
    if (n < 6)
        return false;
    int p[3];
    if (!digitPairs<3>(s, p))
        return false;
    const int h = p[0], mi = p[1], sec = p[2];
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
    if (h > 23 || mi > 59 || sec > 59) // as QTime(h, mi, sec, ms) has it
        return false;
    time = QTime::fromMSecsSinceStartOfDay(((h * 60 + mi) * 60 + sec) * 1000 + ms);
    return true;
}

// A number as a server writes most: an optional minus, digits, and a point with digits after it.
struct PlainDecimal {
    bool negative = false;
    int digits = 0;       // all of them, leading zeros too
    int decimals = 0;     // those after the point
    quint64 mantissa = 0; // the digits without the point, while there are at most 19
};

bool isDigit(char c) {
    return unsigned(c - '0') < 10;
}

bool isPlainDecimal(const char* s, size_t n, PlainDecimal& d) {
    d.negative = n > 0 && s[0] == '-';
    size_t i = d.negative ? 1 : 0;
    const size_t integerStart = i;
    quint64 mantissa = 0;
    for (; i < n && isDigit(s[i]); ++i)
        mantissa = mantissa * 10 + unsigned(s[i] - '0');
    const size_t integerDigits = i - integerStart;
    if (integerDigits == 0)
        return false;
    size_t decimals = 0;
    if (i < n) {
        if (s[i] != '.')
            return false;
        const size_t fractionStart = ++i;
        for (; i < n && isDigit(s[i]); ++i)
            mantissa = mantissa * 10 + unsigned(s[i] - '0');
        decimals = i - fractionStart;
        if (decimals == 0 || i != n)
            return false;
    }
    d.mantissa = mantissa;
    d.digits = int(integerDigits + decimals);
    d.decimals = int(decimals);
    return true;
}

// The double nearest to a plain decimal of at most 15 digits: both the digits and the power of ten are exact
// doubles, so one division rounds once, as a full conversion would.
std::optional<double> exactDouble(const PlainDecimal& d) {
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (d.digits > 15)
        return std::nullopt;
    const double v = double(d.mantissa) / Powers[d.decimals];
    return d.negative ? -v : v;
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

// One value of a row as the parser left it in the buffer: numbers keep their written digits, like texts.
struct Scalar {
    enum class Type { Null, Bool, Text, Nested };
    Type type = Type::Null;
    const char* text = nullptr;
    size_t length = 0;
    bool boolean = false;
};

struct Entry {
    const char* key;
    size_t keyLength;
    Scalar value;
};

// Turns the column list and the rows' values into fields and typed values.
class Converter {
public:
    explicit Converter(qint64 payloadBytes)
        : m_payloadBytes(payloadBytes), m_cellLimit(DataSetLimits::cellsFor(payloadBytes)) {}

    void addColumn(const Scalar& name, const Scalar& type, int size, int precision, int scale, int position) {
        if (name.type != Scalar::Type::Text)
            throw invalid(QStringLiteral("column %1 has no name").arg(position));
        if (type.type != Scalar::Type::Text)
            throw invalid(
                QStringLiteral("column '%1' has no data type").arg(QuotedText(textOf(name.text, name.length))));
        if (m_columns.size() >= size_t(DataSetLimits::MaxColumns))
            throw invalid(QStringLiteral("it has more than %1 columns").arg(DataSetLimits::MaxColumns));
        Column column;
        column.name = QByteArray(name.text, qsizetype(name.length));
        column.kind = kindOf(type, column.name);
        if (column.kind != Kind::Skip) {
            column.field = int(m_fields.size());
            m_fields.push_back({QString::fromUtf8(column.name), fieldTypeOf(column.kind), size, precision, scale});
            m_cells.emplace_back(fieldTypeOf(column.kind));
        }
        m_byFoldedName.insert(QString::fromUtf8(column.name).toCaseFolded(), int(m_columns.size()));
        if (m_names.contains(column.name))
            m_namesDiffer = false;
        m_names.insert(column.name);
        m_columns.push_back(std::move(column));
        m_successor.push_back(int(m_columns.size()));
    }

    // Whether one more row fits within the bounds; addRow raises the error when it does not.
    bool hasRoomForRow() const {
        const qint64 width = std::max<qint64>(1, qint64(m_fields.size()));
        return m_rowCount < DataSetLimits::MaxRows && (m_rowCount + 1) * width <= m_cellLimit;
    }

    void addRow(const std::vector<Entry>& values, int rowNumber) {
        if (!hasRoomForRow()) {
            const qint64 width = std::max<qint64>(1, qint64(m_fields.size()));
            throw invalid(QStringLiteral("row %1 of %2 columns is one too many for %3 bytes (at most %4 rows and "
                                         "%5 values)")
                              .arg(rowNumber)
                              .arg(width)
                              .arg(m_payloadBytes)
                              .arg(std::min(DataSetLimits::MaxRows, m_cellLimit / width))
                              .arg(m_cellLimit));
        }
        startRow(rowNumber);
        for (const Entry& e : values)
            addValue(e.key, e.keyLength, e.value);
        endRow();
    }

    // A row value by value, as the parser meets them (after hasRoomForRow): startRow, addValue for each value, then
    // endRow, or rollBackRow to drop what the row added.
    void startRow(int rowNumber) {
        m_rowNumber = rowNumber;
        m_hint = 0;
    }

    void addValue(const char* key, size_t keyLength, const Scalar& v) {
        const int c = columnOf(key, keyLength);
        if (c < 0 || m_columns[size_t(c)].field < 0 || v.type == Scalar::Type::Null)
            return;
        Column& column = m_columns[size_t(c)];
        TableColumn& cells = m_cells[size_t(column.field)];
        const qsizetype slot = m_rowCount;
        if (cells.size() > slot) { // a key given twice: the last value counts
            cells.removeLast();
            if (column.lastSlot == slot)
                column.lastText = nullptr;
        }
        if (v.type == Scalar::Type::Text && column.lastText && v.length == column.lastLength &&
            sameBytes(v.text, column.lastText, v.length)) {
            cells.appendCopy(column.lastSlot);
        } else {
            append(column, cells, v);
        }
        if (v.type == Scalar::Type::Text) {
            column.lastText = v.text;
            column.lastLength = v.length;
            column.lastSlot = slot;
        }
    }

    void endRow() {
        for (TableColumn& cells : m_cells)
            if (cells.size() == m_rowCount)
                cells.appendNull();
        ++m_rowCount;
    }

    void rollBackRow() {
        for (Column& column : m_columns) {
            if (column.field < 0)
                continue;
            TableColumn& cells = m_cells[size_t(column.field)];
            if (cells.size() > m_rowCount)
                cells.removeLast();
            if (column.lastSlot == m_rowCount) // no later value may be a copy of a cell that is gone
                column.lastText = nullptr;
        }
    }

    qsizetype rowCount() const { return m_rowCount; }

    // Room for about that many rows, within what the payload's size allows.
    void reserve(qint64 rows) {
        const qint64 width = std::max<qint64>(1, qint64(m_fields.size()));
        rows = std::min({rows, m_payloadBytes / (10 * width), m_cellLimit / width, DataSetLimits::MaxRows});
        for (TableColumn& cells : m_cells)
            cells.reserve(qsizetype(rows));
    }

    void load(MemTable& target) { target.open(std::move(m_fields), std::move(m_cells)); }

private:
    static Kind kindOf(const Scalar& type, const QByteArray& column) {
        for (const TypeName& t : TypeNames)
            if (sameAsciiNoCase(type.text, type.length, t.name))
                return t.kind;
        throw invalid(QStringLiteral("column '%1' has the unknown data type '%2'")
                          .arg(QuotedText(QString::fromUtf8(column)), QuotedText(textOf(type.text, type.length))));
    }

    int columnOf(const char* k, size_t n) {
        auto same = [&](int i) {
            const QByteArray& name = m_columns[size_t(i)].name;
            return size_t(name.size()) == n && sameBytes(name.constData(), k, n);
        };
        // Values usually come in the order of the last row (a server may write some columns, such as memos, after
        // the rest, and leaves NULLs out): try the column that followed the previous one there, then every name as
        // written, and only then a match without regard to case. Where no two names are the same, the search goes on
        // from the next column; otherwise only the next column is guessed and the search starts at the first, which
        // wins.
        const int count = int(m_columns.size());
        const int guess = m_namesDiffer ? m_successor[size_t(m_hint)] : m_hint;
        if (guess < count && same(guess))
            return follow(guess);
        const int start = m_namesDiffer && m_hint + 1 < count ? m_hint + 1 : 0;
        for (int tried = 0, i = start; tried < count; ++tried, i = i + 1 < count ? i + 1 : 0)
            if (same(i))
                return follow(i);
        const auto it = m_byFoldedName.constFind(textOf(k, n).toCaseFolded());
        if (it == m_byFoldedName.constEnd())
            return -1;
        return follow(it.value());
    }

    // The column found after the previous one: guessed there next time.
    int follow(int column) {
        m_successor[size_t(m_hint)] = column;
        m_hint = column + 1;
        return column;
    }

    Error badValue(const Column& column, const Scalar& v, const char* what) const {
        const QString shown =
            v.type == Scalar::Type::Text ? QuotedText(textOf(v.text, v.length)) : QStringLiteral("(not a text)");
        return invalid(QStringLiteral("row %1, column '%2': '%3' is not a valid %4")
                           .arg(m_rowNumber)
                           .arg(QuotedText(QString::fromUtf8(column.name)), shown, QLatin1String(what)));
    }

    // A local date and time as the instant and its offset. Qt's local-time conversion asks the C library, which
    // re-reads the zone for every value when TZ is unset; the offsets come from one table per load instead. The value
    // keeps the wall-clock fields it was written with, also in an hour that a change of offset skips or repeats.
    void appendLocal(TableColumn& cells, const QDate& date, const QTime& time) {
        if (!m_offsets)
            m_offsets.emplace();
        const qint64 wall = (date.toJulianDay() - EpochJulianDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
        const int offset = m_offsets->offsetAt(wall);
        cells.appendDateTime((wall - offset) * 1000 + time.msec(), offset);
    }

    // Inlined into the value step, which runs for every value of a table.
    [[gnu::always_inline]] inline void append(const Column& column, TableColumn& cells, const Scalar& v) {
        if (column.kind == Kind::Boolean) {
            if (v.type == Scalar::Type::Bool)
                return cells.appendBoolean(v.boolean);
            if (v.type == Scalar::Type::Text && sameAsciiNoCase(v.text, v.length, "true"))
                return cells.appendBoolean(true);
            if (v.type == Scalar::Type::Text && sameAsciiNoCase(v.text, v.length, "false"))
                return cells.appendBoolean(false);
            throw badValue(column, v, "boolean");
        }
        // Numbers arrive as their written digits, so every other kind reads a text.
        if (v.type != Scalar::Type::Text)
            throw badValue(column, v, "value");
        const char* s = v.text;
        const size_t n = v.length;
        switch (column.kind) {
        case Kind::String:
        case Kind::Memo:
            return cells.appendText(QByteArrayView(s, qsizetype(n)), m_utf8);
        case Kind::Integer: {
            qint64 i = 0;
            const auto r = std::from_chars(s, s + n, i);
            if (n != 0 && r.ec == std::errc() && r.ptr == s + n)
                return cells.appendInteger(i);
            quint64 u = 0; // UInt64 above the signed range
            const auto ru = std::from_chars(s, s + n, u);
            if (n == 0 || ru.ec != std::errc() || ru.ptr != s + n)
                throw badValue(column, v, "integer");
            return cells.append(QVariant(u));
        }
        case Kind::Currency: {
            PlainDecimal d;
            if (isPlainDecimal(s, n, d) && d.decimals <= 4 && d.digits + (4 - d.decimals) <= 18) { // exact units
                static constexpr qint64 Scales[] = {10000, 1000, 100, 10, 1};
                const qint64 units = qint64(d.mantissa) * Scales[d.decimals];
                return cells.appendCurrency(Currency::fromUnits(d.negative ? -units : units));
            }
            const std::optional<Currency> c = Currency::fromText(std::string_view(s, n));
            if (!c)
                throw badValue(column, v, "currency value");
            return cells.appendCurrency(*c);
        }
        case Kind::Float: {
            PlainDecimal plain;
            if (isPlainDecimal(s, n, plain))
                if (const std::optional<double> exact = exactDouble(plain))
                    return cells.appendFloat(*exact);
            double d = 0;
            const auto r = std::from_chars(s, s + n, d);
            if (n == 0 || r.ec != std::errc() || r.ptr != s + n)
                throw badValue(column, v, "number");
            return cells.appendFloat(d);
        }
        case Kind::Bcd: {
            // The exact digits are kept; BCD may hold more than a double does.
            PlainDecimal plain;
            if (isPlainDecimal(s, n, plain))
                return cells.appendText(QByteArrayView(s, qsizetype(n)), m_utf8); // ASCII digits
            double d = 0;
            const auto r = std::from_chars(s, s + n, d);
            if (n == 0 || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) || r.ptr != s + n)
                throw badValue(column, v, "number");
            return cells.appendText(QByteArrayView(s, qsizetype(n)), m_utf8); // ASCII digits
        }
        case Kind::Date: {
            QDate date;
            if (!parseDate(s, n, date) || (n > 8 && s[8] != 'T'))
                throw badValue(column, v, "date");
            return cells.appendDate(date);
        }
        case Kind::Time: {
            QTime time;
            if (!parseTime(s, n, time))
                throw badValue(column, v, "time");
            return cells.appendTime(time);
        }
        case Kind::DateTime: {
            QDate date;
            QTime time(0, 0);
            if (!parseDate(s, n, date) || (n > 8 && (s[8] != 'T' || !parseTime(s + 9, n - 9, time))))
                throw badValue(column, v, "date and time");
            return appendLocal(cells, date, time);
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
            return cells.append(QVariant(bytes));
        }
        case Kind::Boolean:
        case Kind::Skip:
            break;
        }
    }

    qint64 m_payloadBytes;
    qint64 m_cellLimit;
    std::vector<Column> m_columns;
    QHash<QString, int> m_byFoldedName;
    QSet<QByteArray> m_names;
    bool m_namesDiffer = true;
    std::vector<FieldDef> m_fields;
    std::vector<TableColumn> m_cells; // one per field
    qsizetype m_rowCount = 0;
    // Like QString::fromUtf8, value by value: a byte-order mark is kept, bad bytes become U+FFFD.
    QStringDecoder m_utf8{QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    int m_rowNumber = 0;
    int m_hint = 0;                                   // the previous column of the row plus one
    std::vector<int> m_successor{0};                  // for each m_hint, the column that came next last time
    static constexpr qint64 EpochJulianDay = 2440588; // 1970-01-01
    std::optional<LocalTimeOffsets> m_offsets;
};

// The open containers: a few at a time, two opened and closed for each row.
template <class T, int Capacity> class FixedStack {
public:
    bool empty() const { return m_size == 0; }
    int size() const { return m_size; }
    T& back() { return m_items[size_t(m_size - 1)]; }
    const T& back() const { return m_items[size_t(m_size - 1)]; }
    void push_back(const T& item) { m_items[size_t(m_size++)] = item; } // callers keep within Capacity
    void pop_back() { --m_size; }

private:
    std::array<T, Capacity> m_items{};
    int m_size = 0;
};

// Reads the parser's events straight into the table, row by row, without building a document: the rows of a large
// payload never exist twice. Keys are matched without regard to case; what the reader does not know is skipped.
class Reader {
public:
    using Ch = char;
    Reader(qint64 payloadBytes, const char* end) : m_converter(payloadBytes), m_end(end) {}

    // After the parse: the table's first problem, if any.
    const std::optional<Error>& error() const { return m_error; }
    bool tooDeep() const { return m_tooDeep; }
    void load(MemTable& target) { m_converter.load(target); }

    bool Null() { return scalar({}); }
    bool Bool(bool b) { return scalar({Scalar::Type::Bool, nullptr, 0, b}); }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool) { return text(s, n); }
    bool String(const Ch* s, rapidjson::SizeType n, bool) { return text(s, n); }
    // Only reached without the numbers-as-strings flag, which the reader always sets.
    bool Int(int) { return scalar({Scalar::Type::Nested}); }
    bool Uint(unsigned) { return scalar({Scalar::Type::Nested}); }
    bool Int64(int64_t) { return scalar({Scalar::Type::Nested}); }
    bool Uint64(uint64_t) { return scalar({Scalar::Type::Nested}); }
    bool Double(double) { return scalar({Scalar::Type::Nested}); }

    bool Key(const Ch* s, rapidjson::SizeType n, bool) {
        m_key = s;
        m_keyLength = n;
        return true;
    }
    bool StartObject() { return open(false); }
    bool StartArray() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    enum class Role { Root, Fdbs, Manager, TableList, Table, ColumnList, Column, RowList, Row, Values, Skip };
    struct Frame {
        Role role;
        int count = 0;         // elements of an array so far
        bool streamed = false; // a row's values that go straight into the table
    };
    enum class Values { None, Current, Original };
    static constexpr int MaxDepth = 256;

    // The length first: most keys asked about are not the one asked for.
    template <size_t N> bool keyIs(const char (&name)[N]) const {
        return m_keyLength == N - 1 && sameAsciiNoCase(m_key, m_keyLength, name);
    }

    bool fail(const QString& what) {
        if (!m_error)
            m_error = invalid(what);
        return false;
    }

    // What the next value is, in the container on top.
    Role childRole() {
        if (m_stack.empty())
            return Role::Root;
        Frame& top = m_stack.back();
        switch (top.role) {
        case Role::Root:
            return keyIs("FDBS") ? Role::Fdbs : Role::Skip;
        case Role::Fdbs:
            return keyIs("Manager") ? Role::Manager : Role::Skip;
        case Role::Manager:
            return keyIs("TableList") ? Role::TableList : Role::Skip;
        case Role::TableList:
            return top.count++ == 0 ? Role::Table : Role::Skip;
        case Role::Table:
            return keyIs("ColumnList") ? Role::ColumnList : keyIs("RowList") ? Role::RowList : Role::Skip;
        case Role::ColumnList:
            ++top.count;
            return Role::Column;
        case Role::RowList:
            ++top.count;
            ++m_rowNumber;
            return Role::Row;
        case Role::Row:
            return keyIs("Current") || keyIs("Original") ? Role::Values : Role::Skip;
        default:
            return Role::Skip;
        }
    }

    // The message for a value of the wrong kind where the format has a container.
    QString misplaced(Role role) const {
        switch (role) {
        case Role::Root:
            return QStringLiteral("the data is not a JSON object");
        case Role::Fdbs:
            return QStringLiteral("\"FDBS\" is not an object");
        case Role::Manager:
            return QStringLiteral("\"Manager\" is not an object");
        case Role::TableList:
            return QStringLiteral("\"TableList\" is not an array");
        case Role::Table:
            return QStringLiteral("the table is not an object");
        case Role::ColumnList:
            return QStringLiteral("\"ColumnList\" is not an array");
        case Role::Column:
            return QStringLiteral("column %1 is not an object").arg(m_stack.back().count);
        case Role::RowList:
            return QStringLiteral("\"RowList\" is not an array");
        case Role::Row:
            return QStringLiteral("row %1 is not an object").arg(m_rowNumber);
        default:
            return {};
        }
    }

    static bool isList(Role role) {
        return role == Role::TableList || role == Role::ColumnList || role == Role::RowList;
    }

    // Most values are texts of streamed rows: those go to the table without the other checks.
    [[gnu::always_inline]] inline bool text(const Ch* s, rapidjson::SizeType n) {
        if (m_streaming) {
            stream({Scalar::Type::Text, s, n, false});
            return true;
        }
        return scalar({Scalar::Type::Text, s, n, false});
    }

    bool scalar(const Scalar& v) {
        if (m_streaming) {
            stream(v);
            return true;
        }
        const Role role = childRole();
        if (role == Role::Values) {
            (keyIs("Current") ? m_current : m_original).bad = true;
            return true;
        }
        if (role != Role::Skip)
            return fail(misplaced(role));
        const Role parent = m_stack.back().role;
        if (parent == Role::Column) {
            for (auto& [name, slot] :
                 {std::pair{"Name", &m_name}, std::pair{"DataType", &m_type}, std::pair{"Size", &m_size},
                  std::pair{"Precision", &m_precision}, std::pair{"Scale", &m_scale}})
                if (sameAsciiNoCase(m_key, m_keyLength, name) && slot->type == Scalar::Type::Null)
                    *slot = v;
        } else if (parent == Role::Values) {
            m_values->entries.push_back({m_key, m_keyLength, v});
        } else if (parent == Role::Row && keyIs("RowState")) {
            m_deleted = v.type == Scalar::Type::Text && sameAsciiNoCase(v.text, v.length, "Deleted");
        }
        return true;
    }

    bool open(bool array) {
        if (m_stack.size() >= MaxDepth) {
            m_tooDeep = true;
            return false;
        }
        const Role role = childRole();
        if (role == Role::Values)
            return openValues(array);
        if (role == Role::Skip) {
            if (m_streaming)
                stream({Scalar::Type::Nested});
            else if (!m_stack.empty() && m_stack.back().role == Role::Values)
                m_values->entries.push_back({m_key, m_keyLength, {Scalar::Type::Nested}});
            m_stack.push_back({role});
            m_streaming = false;
            return true;
        }
        if (array != isList(role))
            return fail(misplaced(role));
        switch (role) {
        case Role::Fdbs:
            m_sawFdbs = true;
            break;
        case Role::Manager:
            m_sawManager = true;
            break;
        case Role::TableList:
            m_sawTableList = true;
            break;
        case Role::ColumnList:
            m_sawColumnList = true;
            break;
        case Role::Column:
            m_name = m_type = m_size = m_precision = m_scale = {};
            break;
        case Role::Row:
            m_current.reset(); // keeps the entries' capacity from row to row
            m_original.reset();
            m_deleted = false;
            break;
        default:
            break;
        }
        m_stack.push_back({role});
        return true;
    }

    bool close() {
        const Frame frame = m_stack.back();
        m_stack.pop_back();
        m_streaming = !m_stack.empty() && m_stack.back().streamed;
        try {
            switch (frame.role) {
            case Role::Root:
                return m_sawFdbs || fail(QStringLiteral("the data has no \"FDBS\""));
            case Role::Fdbs:
                return m_sawManager || fail(QStringLiteral("\"FDBS\" has no \"Manager\""));
            case Role::Manager:
                return m_sawTableList || fail(QStringLiteral("\"Manager\" has no \"TableList\""));
            case Role::TableList:
                return frame.count > 0 || fail(QStringLiteral("the table list is empty"));
            case Role::Table:
                return finishTable();
            case Role::Column:
                m_converter.addColumn(m_name, m_type, number(m_size), number(m_precision), number(m_scale),
                                      m_stack.back().count);
                return true;
            case Role::Row:
                return finishRow();
            case Role::Values:
                m_values = nullptr;
                return true;
            default:
                return true;
            }
        } catch (const Error& e) {
            if (!m_error)
                m_error = e;
            return false;
        }
    }

    // A number read from a property, or the default when the key is left out or holds no number.
    static int number(const Scalar& v) {
        int n = 0;
        if (v.type == Scalar::Type::Text)
            std::from_chars(v.text, v.text + v.length, n);
        return n;
    }

    // A row's values go straight into the table when they may count: the columns are known, the row is not known
    // to be deleted, no "Current" came before an "Original", and the row is within the bounds. Anything else waits
    // in the row's entries for the end of the row, as do values that turn out not to count: a row found deleted after
    // its values, or "Original" followed by "Current", takes back what it streamed.
    bool openValues(bool array) {
        const Values which = keyIs("Current") ? Values::Current : Values::Original;
        m_values = which == Values::Current ? &m_current : &m_original;
        m_values->entries.clear();
        m_values->present = !array;
        m_values->bad = array;
        if (m_streamed == which) { // given again: these values replace those
            m_converter.rollBackRow();
            m_streamed = Values::None;
        }
        const bool stream = !array && m_sawColumnList && !m_deleted &&
                            (which == Values::Current || (!m_current.present && !m_current.bad)) &&
                            m_converter.hasRoomForRow();
        if (stream) {
            reserveRows();
            if (m_streamed != Values::None)
                m_converter.rollBackRow();
            m_converter.startRow(m_rowNumber);
            m_streamed = which;
            m_valueError.reset();
        }
        m_stack.push_back({array ? Role::Skip : Role::Values, 0, stream});
        m_streaming = stream;
        return true;
    }

    // The columns grow once, not by doubling (each doubling copies them; on a large table the copies are fresh
    // memory): the bytes from the first row's values to the second's tell about how many rows the rest holds.
    void reserveRows() {
        if (m_reserved || m_converter.rowCount() > 1)
            return;
        if (m_converter.rowCount() == 0) {
            m_firstValues = m_key;
            return;
        }
        m_reserved = true;
        const qint64 rowBytes = m_key - m_firstValues;
        if (rowBytes > 0 && m_key < m_end)
            m_converter.reserve(1 + (m_end - m_key) / rowBytes * 5 / 4); // a quarter more: rows differ in size
    }

    // A value of the streamed values. The first the table refuses is raised at the end of the row, if the row counts.
    void stream(const Scalar& v) {
        if (m_valueError)
            return;
        try {
            m_converter.addValue(m_key, m_keyLength, v);
        } catch (const Error& e) {
            m_valueError = e;
        }
    }

    bool finishRow() {
        const Values chosen = m_current.present || m_current.bad ? Values::Current : Values::Original;
        const RowValues* values = chosen == Values::Current ? &m_current : &m_original;
        const Values streamed = std::exchange(m_streamed, Values::None);
        if (streamed != Values::None && (m_deleted || values->bad || streamed != chosen))
            m_converter.rollBackRow();
        if (m_deleted)
            return true;
        if (values->bad)
            return fail(QStringLiteral("the values of row %1 are not an object").arg(m_rowNumber));
        if (!m_sawColumnList) { // rows written before the columns wait for them
            m_waiting.push_back({values->entries, m_rowNumber});
            return true;
        }
        if (streamed == chosen) {
            if (m_valueError)
                throw *m_valueError;
            m_converter.endRow();
            return true;
        }
        m_converter.addRow(values->entries, m_rowNumber);
        return true;
    }

    bool finishTable() {
        if (!m_sawColumnList)
            return fail(QStringLiteral("the table has no column list"));
        for (const auto& [entries, rowNumber] : m_waiting)
            m_converter.addRow(entries, rowNumber);
        m_waiting.clear();
        return true;
    }

    struct RowValues {
        std::vector<Entry> entries;
        bool present = false;
        bool bad = false; // not an object
        void reset() {
            entries.clear();
            present = bad = false;
        }
    };

    Converter m_converter;
    FixedStack<Frame, MaxDepth> m_stack;
    const char* m_key = nullptr;
    size_t m_keyLength = 0;
    bool m_sawFdbs = false, m_sawManager = false, m_sawTableList = false, m_sawColumnList = false;
    Scalar m_name, m_type, m_size, m_precision, m_scale;
    int m_rowNumber = 0;
    RowValues m_current, m_original;
    RowValues* m_values = nullptr;
    bool m_deleted = false;
    const char* m_end;                   // of the payload
    const char* m_firstValues = nullptr; // where the first row's values begin
    bool m_reserved = false;
    Values m_streamed = Values::None; // the values of the row being read that are in the table
    bool m_streaming = false;         // the container on top holds them
    std::optional<Error> m_valueError;
    std::vector<std::pair<std::vector<Entry>, int>> m_waiting;
    std::optional<Error> m_error;
    bool m_tooDeep = false;
};

} // namespace

void ReadFdJsonInPlace(char* text, qsizetype length, MemTable& target) {
    const qsizetype payloadBytes = length;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    if (length == 0)
        throw invalid(QStringLiteral("the data is empty"));
    if (std::memchr(text, '\0', size_t(length)))
        throw invalid(QStringLiteral("the data is not JSON text (it holds a NUL byte)"));
    try {
        // Numbers keep their written digits (BCD, Currency, UInt64); nesting is limited to keep hostile input off the
        // stack.
        constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
        Reader reader(payloadBytes, text + length);
        rapidjson::InsituStringStream stream(text);
        rapidjson::Reader parser;
        const rapidjson::ParseResult result = parser.Parse<flags>(stream, reader);
        if (reader.error())
            throw *reader.error();
        if (result.IsError())
            throw invalid(QStringLiteral("not JSON (%1 at offset %2)")
                              .arg(QLatin1String(reader.tooDeep() ? "nesting too deep"
                                                                  : rapidjson::GetParseError_En(result.Code())))
                              .arg(result.Offset()));
        reader.load(target);
    } catch (const std::bad_alloc&) {
        throw invalid(QStringLiteral("not enough memory to load %1 bytes").arg(payloadBytes));
    } catch (const std::length_error&) {
        throw invalid(QStringLiteral("not enough memory to load %1 bytes").arg(payloadBytes));
    }
}

void ReadFdJson(QByteArray&& data, MemTable& target) {
    ReadFdJsonInPlace(data.data(), data.size(), target); // data() detaches: the parse writes into the buffer
}

void ReadFdJson(const QByteArray& data, MemTable& target) {
    // The in-place parse needs a copy of its own; whitespace in front (of any length) is not copied.
    ReadFdJson(data.sliced(json::leadingWhitespace(data)), target);
}

} // namespace qrx
