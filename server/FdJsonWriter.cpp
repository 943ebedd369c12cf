#include "server/FdJsonWriter.h"

#include "platform/Currency.h"
#include "platform/Error.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qrx {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void key(JsonWriter& w, const char* name) {
    w.Key(name);
}

void text(JsonWriter& w, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

bool isNull(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

bool isLob(FieldType type) {
    return type == FieldType::Memo || type == FieldType::Blob;
}

// A JSON number as the grammar allows it: -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
bool isJsonNumber(const QByteArray& t) {
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < n && t[i] == '-')
        ++i;
    if (i < n && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && t[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

QString columnError(const FieldDef& f, const QVariant& v, const char* what) {
    return QStringLiteral("Column '%1': '%2' is not a valid %3").arg(f.name, v.toString(), QLatin1String(what));
}

QByteArray dateText(const QDate& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year(), d.month(), d.day());
    return QByteArray(buf);
}

QByteArray timeText(const QTime& t) {
    char buf[16];
    if (t.msec() != 0)
        std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", t.hour(), t.minute(), t.second(), t.msec());
    else
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.hour(), t.minute(), t.second());
    return QByteArray(buf);
}

void writeValue(JsonWriter& w, const FieldDef& f, const QVariant& v) {
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
        text(w, v.toString());
        return;
    case FieldType::Integer: {
        if (v.typeId() == QMetaType::ULongLong) {
            w.Uint64(v.toULongLong());
            return;
        }
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            throw Error(columnError(f, v, "integer"));
        w.Int64(n);
        return;
    }
    case FieldType::Currency:
        if (Currency::holds(v)) {
            const QByteArray t = v.value<Currency>().toText().toLatin1();
            w.RawValue(t.constData(), size_t(t.size()), rapidjson::kNumberType);
            return;
        }
        [[fallthrough]];
    case FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw Error(columnError(f, v, "floating point value"));
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        w.RawValue(buf, size_t(r.ptr - buf), rapidjson::kNumberType);
        return;
    }
    case FieldType::Bcd: {
        QByteArray t;
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            char buf[32];
            const auto r = std::to_chars(buf, buf + sizeof buf, v.toDouble());
            t = QByteArray(buf, r.ptr - buf);
        } else {
            t = v.toString().trimmed().toLatin1();
        }
        if (!isJsonNumber(t))
            throw Error(columnError(f, v, "BCD number"));
        w.RawValue(t.constData(), size_t(t.size()), rapidjson::kNumberType);
        return;
    }
    case FieldType::Boolean:
        w.Bool(v.toBool());
        return;
    case FieldType::Date: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            throw Error(columnError(f, v, "date"));
        const QByteArray t = dateText(d);
        w.String(t.constData(), rapidjson::SizeType(t.size()));
        return;
    }
    case FieldType::Time: {
        const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
        if (!t.isValid())
            throw Error(columnError(f, v, "time"));
        const QByteArray s = timeText(t);
        w.String(s.constData(), rapidjson::SizeType(s.size()));
        return;
    }
    case FieldType::DateTime: {
        const QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        if (!dt.isValid() || dt.date().year() < 1 || dt.date().year() > 9999)
            throw Error(columnError(f, v, "date and time"));
        const QByteArray s = dateText(dt.date()) + 'T' + timeText(dt.time());
        w.String(s.constData(), rapidjson::SizeType(s.size()));
        return;
    }
    case FieldType::Blob: {
        const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        const QByteArray hex = bytes.toHex().toUpper();
        w.String(hex.constData(), rapidjson::SizeType(hex.size()));
        return;
    }
    }
}

const char* dataTypeName(const FieldDef& f, const MemTable::RowsView& rows, int column) {
    switch (f.type) {
    case FieldType::String:
        return "WideString";
    case FieldType::Memo:
        return "WideMemo";
    case FieldType::Integer:
        for (const auto& row : rows) {
            const QVariant v = row[size_t(column)];
            if (!isNull(v)) {
                if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > quint64(INT64_MAX))
                    return "UInt64";
                const qint64 n = v.toLongLong();
                if (n < INT32_MIN || n > INT32_MAX)
                    return "Int64";
            }
        }
        return "Int32";
    case FieldType::Float:
        return "Double";
    case FieldType::Currency:
        return "Currency";
    case FieldType::Bcd:
        return "FmtBCD";
    case FieldType::Boolean:
        return "Boolean";
    case FieldType::Date:
        return "Date";
    case FieldType::Time:
        return "Time";
    case FieldType::DateTime:
        return "DateTime";
    case FieldType::Blob:
        return "Blob";
    }
    return "WideString";
}

int stringSize(const FieldDef& f, const MemTable::RowsView& rows, int column) {
    if (f.size > 0)
        return f.size;
    int longest = 1;
    for (const auto& row : rows) {
        const QVariant v = row[size_t(column)];
        if (!isNull(v))
            longest = std::max(longest, int(v.toString().size()));
    }
    return longest;
}

void writeColumn(JsonWriter& w, const FieldDef& f, int index, const MemTable::RowsView& rows) {
    w.StartObject();
    key(w, "class");
    w.String("Column");
    key(w, "Name");
    text(w, f.name);
    key(w, "SourceName");
    text(w, f.name);
    key(w, "SourceID");
    w.Int(index + 1);
    key(w, "DataType");
    w.String(dataTypeName(f, rows, index));
    int size = 0;
    if (f.type == FieldType::String) {
        size = stringSize(f, rows, index);
        key(w, "Size");
        w.Int(size);
    }
    if (f.type == FieldType::Bcd || f.type == FieldType::Currency) {
        if (f.precision > 0) {
            key(w, "Precision");
            w.Int(f.precision);
        }
        if (f.scale > 0) {
            key(w, "Scale");
            w.Int(f.scale);
        }
    }
    if (!isLob(f.type)) {
        key(w, "Searchable");
        w.Bool(true);
    }
    key(w, "AllowNull");
    w.Bool(true);
    if (isLob(f.type)) {
        key(w, "BlobData");
        w.Bool(true);
    }
    key(w, "Base");
    w.Bool(true);
    key(w, "OAllowNull");
    w.Bool(true);
    key(w, "OInUpdate");
    w.Bool(true);
    if (!isLob(f.type)) {
        key(w, "OInWhere");
        w.Bool(true);
    }
    key(w, "OriginColName");
    text(w, f.name);
    if (f.type == FieldType::String) {
        key(w, "SourceSize");
        w.Int(size);
    }
    w.EndObject();
}

} // namespace

QByteArray WriteFdJson(const MemTable& table, const QString& tableName) {
    const auto& fields = table.fields();
    const MemTable::RowsView rows = table.rows(); // none while the table is closed

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    key(w, "FDBS");
    w.StartObject();
    key(w, "Version");
    w.Int(15);
    key(w, "Manager");
    w.StartObject();
    key(w, "UpdatesRegistry");
    w.Bool(true);
    key(w, "TableList");
    w.StartArray();
    w.StartObject();
    key(w, "class");
    w.String("Table");
    key(w, "Name");
    text(w, tableName);
    key(w, "SourceName");
    text(w, tableName);
    key(w, "TabID");
    w.Int(0);
    key(w, "EnforceConstraints");
    w.Bool(false);
    key(w, "MinimumCapacity");
    w.Int(50);
    key(w, "CheckNotNull");
    w.Bool(false);

    key(w, "ColumnList");
    w.StartArray();
    for (int i = 0; i < int(fields.size()); ++i)
        writeColumn(w, fields[size_t(i)], i, rows);
    w.EndArray();
    key(w, "ConstraintList");
    w.StartArray();
    w.EndArray();
    key(w, "ViewList");
    w.StartArray();
    w.EndArray();

    // Large values follow the others inside each row, as the library stores them.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < int(fields.size()); ++i)
            if (isLob(fields[size_t(i)].type) == (pass == 1))
                order.push_back(i);
    std::vector<QByteArray> names;
    for (const auto& f : fields)
        names.push_back(f.name.toUtf8());

    key(w, "RowList");
    w.StartArray();
    for (size_t r = 0; r < rows.size(); ++r) {
        w.StartObject();
        key(w, "RowID");
        w.Uint64(r);
        key(w, "Original");
        w.StartObject();
        for (const int i : order) {
            const QVariant& v = rows[r][size_t(i)];
            if (isNull(v))
                continue;
            w.Key(names[size_t(i)].constData(), rapidjson::SizeType(names[size_t(i)].size()));
            writeValue(w, fields[size_t(i)], v);
        }
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject(); // table
    w.EndArray();  // TableList
    key(w, "RelationList");
    w.StartArray();
    w.EndArray();
    key(w, "UpdatesJournal");
    w.StartObject();
    key(w, "SavePoint");
    w.Uint64(rows.size());
    key(w, "Changes");
    w.StartArray();
    w.EndArray();
    w.EndObject();
    w.EndObject(); // Manager
    w.EndObject(); // FDBS
    w.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

} // namespace qrx
