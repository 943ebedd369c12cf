#include "platform/FdJson.h"
#include "TestFolder.h"
#include "ZoneGuard.h"
#include "platform/Currency.h"
#include "platform/Error.h"
#include "server/FdJsonWriter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <ctime>
#include <functional>
#include <random>

using namespace qrx;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

MemTable read(const QByteArray& json) {
    MemTable t(QStringLiteral("T"));
    ReadFdJson(json, t);
    return t;
}

// A payload around one column list and one row list, as a server writes it.
QByteArray payload(const char* columns, const char* rows) {
    return QByteArray(R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table",)"
                      R"("Name":"t","ColumnList":[)") +
           columns + "],\"RowList\":[" + rows + "]}],\"RelationList\":[],\"UpdatesJournal\":{\"Changes\":[]}}}}";
}

} // namespace

TEST(FdJson, FixtureWithDateTimeBlobAndNull) {
    const QByteArray fixture =
        R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table","Name":"Docs","SourceName":"DOCS","SourceID":1,"TabID":0,"EnforceConstraints":false,"MinimumCapacity":50,"ColumnList":[{"class":"Column","Name":"CREATED","SourceName":"CREATED","SourceID":1,"DataType":"DateTime","Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"OriginColName":"CREATED"},{"class":"Column","Name":"PAYLOAD","SourceName":"PAYLOAD","SourceID":2,"DataType":"Blob","AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OriginColName":"PAYLOAD"}],"ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":{"CREATED":"20230105T101112","PAYLOAD":"48656C6C6F00FF"}},{"RowID":1,"Original":{"CREATED":"20231231T235959"}}]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    MemTable t = read(fixture);
    ASSERT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.fields()[1].type, FieldType::Blob);
    EXPECT_EQ(t.asDateTime(QStringLiteral("CREATED")), QDateTime(QDate(2023, 1, 5), QTime(10, 11, 12)));
    EXPECT_EQ(t.asBytes(QStringLiteral("PAYLOAD")), QByteArray("Hello\0\xFF", 7));
    t.next();
    EXPECT_EQ(t.asDateTime(QStringLiteral("CREATED")), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)));
    EXPECT_TRUE(t.isNull(QStringLiteral("PAYLOAD")));
}

// Every column type through the writer and back, with nulls and the awkward values of each type.
TEST(FdJson, EveryTypeRoundTripsThroughWriterAndReader) {
    MemTable source(QStringLiteral("src"));
    source.open({{s("名称"), FieldType::String},
                 {s("memo"), FieldType::Memo},
                 {s("n"), FieldType::Integer},
                 {s("big"), FieldType::Integer},
                 {s("f"), FieldType::Float},
                 {s("cur"), FieldType::Currency},
                 {s("bcd"), FieldType::Bcd, 0, 30, 12},
                 {s("ok"), FieldType::Boolean},
                 {s("d"), FieldType::Date},
                 {s("tm"), FieldType::Time},
                 {s("dt"), FieldType::DateTime},
                 {s("bin"), FieldType::Blob}},
                {{s("含\"引号\"\\和\n控制\x01"), s("多行\r\n备注"), qint64(-7), qint64(9007199254740993LL), 0.1,
                  12345.6789, s("123456789012345678.123456789012"), true, QDate(1899, 12, 30), QTime(23, 59, 58, 120),
                  QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1, 5)), QByteArray("\x00\x01\xFE\xFF", 4)},
                 {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                  QVariant(), QVariant(), QVariant(), QVariant()},
                 {s(""), s(""), qint64(0), qint64(-1), -1.5e300, 0.0, s("-0.5"), false, QDate(9999, 12, 31),
                  QTime(0, 0), QDateTime(QDate(1, 1, 1), QTime(12, 0)), QByteArray("")}});
    const QByteArray json = WriteFdJson(source, QStringLiteral("src"));
    EXPECT_TRUE(json.contains(s("名称").toUtf8())) << "non-ASCII is written raw";
    EXPECT_TRUE(json.contains("\"DataType\":\"Int64\""));
    EXPECT_TRUE(json.contains("\"bin\":\"0001FEFF\""));

    const MemTable back = read(json);
    ASSERT_EQ(back.fieldCount(), source.fieldCount());
    for (int i = 0; i < source.fieldCount(); ++i) {
        EXPECT_EQ(back.fields()[size_t(i)].name, source.fields()[size_t(i)].name);
        EXPECT_EQ(back.fields()[size_t(i)].type, source.fields()[size_t(i)].type) << i;
    }
    EXPECT_EQ(back.fields()[6].precision, 30);
    EXPECT_EQ(back.fields()[6].scale, 12);
    ASSERT_EQ(back.rows().size(), source.rows().size());
    for (size_t r = 0; r < source.rows().size(); ++r)
        for (size_t c = 0; c < size_t(source.fieldCount()); ++c) {
            const QVariant& want = source.rows()[r][c];
            const QVariant& got = back.rows()[r][c];
            EXPECT_EQ(got.isValid(), want.isValid()) << "row " << r << " column " << c;
            if (!want.isValid())
                continue;
            const FieldType type = source.fields()[c].type;
            if (type == FieldType::Blob) {
                EXPECT_EQ(got.toByteArray(), want.toByteArray()) << "row " << r << " column " << c;
            } else {
                EXPECT_EQ(MemTable::toText(got, type), MemTable::toText(want, type)) << "row " << r << " column " << c;
            }
        }
    EXPECT_EQ(back.rows()[0][10].toDateTime().time().msec(), 5);
    EXPECT_EQ(back.rows()[0][3].toLongLong(), 9007199254740993LL) << "integers stay exact beyond double";
    EXPECT_TRUE(back.rows()[2][11].isValid()) << "an empty blob is not NULL";
}

TEST(FdJson, WriterLeavesNullsOutAndPutsLargeValuesLast) {
    MemTable t;
    t.open({{s("memo"), FieldType::Memo}, {s("id"), FieldType::Integer}, {s("name"), FieldType::String}},
           {{s("m"), qint64(1), QVariant()}});
    const QByteArray json = WriteFdJson(t, QStringLiteral("x"));
    EXPECT_TRUE(json.contains(R"("Original":{"id":1,"memo":"m"})")) << json.constData();
    EXPECT_TRUE(json.contains(R"("UpdatesJournal":{"SavePoint":1,"Changes":[]})"));
}

TEST(FdJson, ServerStylePayloads) {
    struct Case {
        const char* name;
        QByteArray json;
        QStringList expected; // one text per row, "|"-joined column texts
    };
    const char* cols =
        R"({"class":"Column","Name":"ID","DataType":"Int32"},{"class":"Column","Name":"Txt","DataType":"WideString","Size":20})";
    const QByteArray utf8Rows = QByteArray("{\"Original\":{\"ID\":1,\"Txt\":\"\xEF\xBB\xBF"
                                           "bom\"}},"
                                           "{\"Original\":{\"ID\":2,\"Txt\":\"bad\xFF\xC0\xAF end\"}},"
                                           "{\"Original\":{\"ID\":3,\"Txt\":\"cut\xE4\xB8\"}},"
                                           "{\"Original\":{\"ID\":4,\"Txt\":\"\xF0\x9F\x98\x80 \xE5\xAD\x97\"}},"
                                           "{\"Original\":{\"ID\":5,\"Txt\":\"") +
                                QByteArray("\xE5\xAD\x97").repeated(5000) + "\"}}";
    const std::vector<Case> cases = {
        {"current over original, deleted skipped",
         payload(cols,
                 R"({"RowID":0,"RowState":"Modified","Original":{"ID":1,"Txt":"old"},"Current":{"ID":1,"Txt":"new"}},)"
                 R"({"RowID":5,"RowState":"Deleted","Original":{"ID":2,"Txt":"gone"}},)"
                 R"({"RowID":9,"RowState":"Inserted","Current":{"ID":3,"Txt":"added"}},)"
                 R"({"RowID":10,"RowPriorState":"Unchanged","Original":{"ID":4}})"),
         {s("1|new"), s("3|added"), s("4|")}},
        {"keys in any case and order, unknown keys skipped, JSON null",
         QByteArray(
             R"({"fdbs":{"manager":{"tablelist":[{"columnlist":[{"name":"ID","datatype":"int32","Weird":{"a":[1]}},)"
             R"({"NAME":"Txt","DATATYPE":"AnsiString"}],"rowlist":[{"original":{"txt":"x","Extra":[1,2],"id":7}},)"
             R"({"Original":{"ID":null,"TXT":"y"}}]}]}}})"),
         {s("7|x"), s("|y")}},
        {"row without values is all NULL", payload(cols, R"({"RowID":0})"), {s("|")}},
        {"values that turn out not to count: deleted after them, current after original, given twice",
         payload(cols, R"({"Original":{"ID":1,"Txt":"a"}},)"
                       R"({"Original":{"ID":2,"Txt":"a"},"RowState":"Deleted"},)"
                       R"({"Original":{"ID":3}},)"
                       R"({"Original":{"ID":4,"Txt":"a"}},)"
                       R"({"Original":{"ID":"bad","Txt":"old"},"Current":{"ID":5}},)"
                       R"({"Current":{"ID":6,"Txt":"new"},"Original":{"ID":"bad","Txt":"old"}},)"
                       R"({"Current":{"ID":7,"Txt":"first"},"Current":{"ID":8}},)"
                       R"({"Original":{"ID":"bad","Txt":"x"},"RowState":"Deleted"},)"
                       R"({"RowState":"Deleted","RowState":"Modified","Original":{"ID":9,"Txt":"x"}},)"
                       R"({"Original":{"ID":10,"Txt":"x"}})"),
         {s("1|a"), s("3|"), s("4|a"), s("5|"), s("6|new"), s("8|"), s("9|x"), s("10|x")}},
        {"rows written before the columns",
         QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"RowList":[{"Original":{"ID":1,"Txt":"a"}},)"
                    R"({"Original":{"ID":2},"RowState":"Deleted"},{"Current":{"Txt":"c"}}],)"
                    R"("ColumnList":[{"Name":"ID","DataType":"Int32"},{"Name":"Txt","DataType":"WideString"}]}]}}})"),
         {s("1|a"), s("|c")}},
        {"no row list means no rows",
         QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"ID","DataType":"Int32"}]}]}}})"),
         {}},
        {"byte-order mark, pretty printing, non-ASCII",
         QByteArray("\xEF\xBB\xBF{\n  \"FDBS\": {\"Manager\": {\"TableList\": [ {\"ColumnList\": [ {\"Name\": \"名\", "
                    "\"DataType\": \"WideMemo\"} ],\n \"RowList\": [ {\"Original\": {\"名\": \"打印\\u0041\"}} ] } ] } "
                    "}\n}\n"),
         {s("打印A")}},
        {"dates, times, date-times with and without fraction, bare date in a date-time",
         payload(
             R"({"Name":"d","DataType":"Date"},{"Name":"t","DataType":"Time"},{"Name":"a","DataType":"DateTime"},)"
             R"({"Name":"b","DataType":"DateTimeStamp"},{"Name":"c","DataType":"DateTime"})",
             R"({"Original":{"d":"20240229","t":"235959","a":"20250212T000000.000","b":"20240923T114217","c":"20240101"}})"),
         {s("2024-02-29|23:59:59|2025-02-12|2024-09-23 11:42:17|2024-01-01")}},
        {"booleans, BCD digits kept, currency, GUID, reference columns left out",
         payload(
             R"({"Name":"b","DataType":"Boolean"},{"Name":"n","DataType":"FmtBCD","Precision":38,"Scale":10},)"
             R"({"Name":"c","DataType":"Currency"},{"Name":"g","DataType":"GUID"},{"Name":"nested","DataType":"RowSetRef"},)"
             R"({"Name":"u","DataType":"UInt64"},{"Name":"x","DataType":"Extended"})",
             R"({"Original":{"b":false,"n":12345678901234567890.0123456789,"c":-0.5,"g":"{8F1C2A33-0000-4000-8000-0123456789AB}","nested":3,"u":18,"x":1E-5}})"),
         {s("False|12345678901234567890.0123456789|-0.5|{8F1C2A33-0000-4000-8000-0123456789AB}|18|1e-05")}},
        {"a key given twice takes its last value, a later null leaves it",
         payload(cols, R"({"Original":{"ID":1,"Txt":"a","Txt":"b"}},{"Original":{"ID":2,"Txt":"b","Txt":null}},)"
                       R"({"Original":{"ID":3,"ID":4,"Txt":"b","Txt":"b"}})"),
         {s("1|b"), s("2|b"), s("4|b")}},
        {"texts decode as Qt decodes UTF-8: a mark in front kept, bad and cut sequences replaced, long texts",
         payload(cols, utf8Rows.constData()),
         {s("1|\xEF\xBB\xBF"
            "bom"),
          s("2|bad\xFF\xC0\xAF end"), s("3|cut\xE4\xB8"), s("4|\xF0\x9F\x98\x80 \xE5\xAD\x97"),
          s("5|") + s("\xE5\xAD\x97").repeated(5000)}},
        {"blob hex in lower case and empty",
         payload(R"({"Name":"p","DataType":"ByteString"},{"Name":"q","DataType":"HBlob"})",
                 R"({"Original":{"p":"0aff","q":""}})"),
         {s("\n\xC3\xBF|")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemTable t;
        ASSERT_NO_THROW(t = read(c.json));
        ASSERT_TRUE(t.active());
        QStringList rows;
        for (t.first(); !t.eof(); t.next()) {
            QStringList values;
            for (const FieldDef& f : t.fields())
                values << (f.type == FieldType::Blob ? QString::fromLatin1(t.asBytes(f.name)) : t.asString(f.name));
            rows << values.join(QLatin1Char('|'));
        }
        EXPECT_EQ(rows, c.expected);
    }
}

TEST(FdJson, BrokenPayloadsRaiseClearErrorsAndLeaveTargetAlone) {
    const char* col = R"({"Name":"v","DataType":"Int32"})";
    struct Case {
        const char* name;
        QByteArray json;
        const char* messagePart;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray(), "empty"},
        {"not JSON", QByteArray("<xml/>"), "not JSON"},
        {"truncated", payload(col, R"({"Original":{"v":1}})").chopped(7), "not JSON"},
        {"trailing garbage", payload(col, "") + "x", "not JSON"},
        {"NUL inside", QByteArray("{\"FDBS\":{}}\0{", 13), "NUL"},
        {"array root", QByteArray("[1,2]"), "not a JSON object"},
        {"no FDBS", QByteArray(R"({"fdbx":{}})"), "\"FDBS\""},
        {"manager not object", QByteArray(R"({"FDBS":{"Manager":[]}})"), "\"Manager\""},
        {"no table list", QByteArray(R"({"FDBS":{"Manager":{}}})"), "TableList"},
        {"empty table list", QByteArray(R"({"FDBS":{"Manager":{"TableList":[]}}})"), "empty"},
        {"table not object", QByteArray(R"({"FDBS":{"Manager":{"TableList":[7]}}})"), "table"},
        {"no column list", QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"RowList":[]}]}}})"), "column list"},
        {"column without type", payload(R"({"Name":"v"})", ""), "no data type"},
        {"column without name", payload(R"({"DataType":"Int32"})", ""), "no name"},
        {"unknown type", payload(R"({"Name":"v","DataType":"Quaternion"})", ""), "Quaternion"},
        {"row list not array", QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[],"RowList":{}}]}}})"),
         "RowList"},
        {"row not object", payload(col, "3"), "row 1"},
        {"values not object", payload(col, R"({"Original":[1]})"), "row 1"},
        {"text in integer", payload(col, R"({"Original":{"v":"abc"}})"), "abc"},
        {"fraction in integer", payload(col, R"({"Original":{"v":1.5}})"), "integer"},
        {"object in integer", payload(col, R"({"Original":{"v":{}}})"), "not a text"},
        {"bad value first of a key given twice", payload(col, R"({"Original":{"v":"x1","v":2}})"), "x1"},
        {"bad original under a bad current", payload(col, R"({"Original":{"v":"x2"},"Current":{"v":"x3"}})"), "x3"},
        {"current not an object after one that is", payload(col, R"({"Current":{"v":1},"Current":[]})"), "row 1"},
        {"original not an object after one that is", payload(col, R"({"Original":{"v":1},"Original":7})"), "row 1"},
        {"bad hex", payload(R"({"Name":"b","DataType":"Blob"})", R"({"Original":{"b":"0G"}})"), "hexadecimal"},
        {"odd hex", payload(R"({"Name":"b","DataType":"Blob"})", R"({"Original":{"b":"ABC"}})"), "hexadecimal"},
        {"bad date", payload(R"({"Name":"d","DataType":"Date"})", R"({"Original":{"d":"20231301"}})"), "date"},
        {"bad time", payload(R"({"Name":"d","DataType":"Time"})", R"({"Original":{"d":"246000"}})"), "time"},
        {"bad date-time", payload(R"({"Name":"d","DataType":"DateTime"})", R"({"Original":{"d":"20230101 101010"}})"),
         "date and time"},
        {"number in boolean", payload(R"({"Name":"b","DataType":"Boolean"})", R"({"Original":{"b":1}})"), "boolean"},
        {"deep nesting", "{\"x\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}", "nesting too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemTable t(QStringLiteral("T"));
        t.open({{s("keep"), FieldType::String}}, {{s("me")}});
        try {
            ReadFdJson(c.json, t);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Invalid data set"))) << e.message().toStdString();
        }
        EXPECT_EQ(t.asString(QStringLiteral("keep")), s("me"));
    }
}

TEST(FdJson, RealSamplesLoad) {
    if (const QString missing = test::TestFolder::missingSamples(QStringLiteral("fdbs")); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString dir = test::TestFolder::samplesDir();
    struct Case {
        const char* file;
        int rows;
        int columns;
    };
    const std::vector<Case> cases = {
        {"Daniel09Fernandes__FormacaoDelphi2024__DB-Pessoa.json", 4, 3},
        {"sequeira-dev__bicho__dados.json", 1, 3},
        {"shishkinzel__MyJob__composite_json.json", 5, 10},
        {"shishkinzel__MyJob__statistic_json.fds", 4, 7},
        {"shishkinzel__MyJob__specification.fds", 70, -1},
        {"shishkinzel__MyJob__code_tmc.fds", 2436, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile f(dir + QStringLiteral("/fdbs/") + QString::fromLatin1(c.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        MemTable t;
        ASSERT_NO_THROW(ReadFdJson(f.readAll(), t));
        EXPECT_EQ(t.recordCount(), c.rows);
        if (c.columns > 0) {
            EXPECT_EQ(t.fieldCount(), c.columns);
        }
    }
    MemTable t;
    QFile pessoa(dir + QStringLiteral("/fdbs/Daniel09Fernandes__FormacaoDelphi2024__DB-Pessoa.json"));
    ASSERT_TRUE(pessoa.open(QIODevice::ReadOnly));
    ReadFdJson(pessoa.readAll(), t);
    t.last();
    EXPECT_EQ(t.asString(QStringLiteral("nome")), s("Teste"));
    EXPECT_EQ(t.asInteger(QStringLiteral("IDADE")), 13);
    QFile dados(dir + QStringLiteral("/fdbs/sequeira-dev__bicho__dados.json"));
    ASSERT_TRUE(dados.open(QIODevice::ReadOnly));
    ReadFdJson(dados.readAll(), t);
    EXPECT_EQ(t.asDateTime(QStringLiteral("DataNascimento")), QDateTime(QDate(2025, 2, 12), QTime(0, 0)));
    QFile tmc(dir + QStringLiteral("/fdbs/shishkinzel__MyJob__code_tmc.fds"));
    ASSERT_TRUE(tmc.open(QIODevice::ReadOnly));
    ReadFdJson(tmc.readAll(), t);
    EXPECT_EQ(t.asString(QStringLiteral("name")), s("0201-X5R 0.1 мкФ ±10% 6.3 В"));
}

// The instants at which the local clock shows a wall time: none in a gap, two in an overlap. Found from UTC, which
// converts one way only.
std::vector<qint64> instantsShowing(const QDate& date, const QTime& time) {
    std::vector<qint64> out;
    const qint64 wall = QDateTime(date, QTime(time.hour(), time.minute(), time.second()), Qt::UTC).toSecsSinceEpoch();
    std::vector<int> offsets;
    for (int days : {-1, 1})
        offsets.push_back(QDateTime(date.addDays(days), time).offsetFromUtc());
    std::sort(offsets.begin(), offsets.end(), std::greater<>());
    for (int offset : offsets) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(wall - offset, Qt::LocalTime);
        if (local.date() == date && local.time() == QTime(time.hour(), time.minute(), time.second()) &&
            (out.empty() || out.back() != wall - offset))
            out.push_back(wall - offset);
    }
    return out;
}

// Date-times are local wall-clock times: each reads as the local-time conversion reads it. A time that a change
// of offset repeats takes its first occurrence, and one that a change skips keeps its fields (the local-time
// conversion makes it invalid, which prints nothing).
TEST(FdJson, DateTimesMatchLocalTimeAcrossOffsetChanges) {
    struct Case {
        const char* zone;
        std::vector<QDate> days; // each day with its neighbours, every 20 minutes and the last second of each hour
    };
    const std::vector<Case> cases = {
        {"Europe/Berlin", {QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(1980, 4, 6), QDate(1945, 5, 24)}},
        {"America/New_York", {QDate(2024, 3, 10), QDate(2024, 11, 3), QDate(2006, 10, 29), QDate(1918, 3, 31)}},
        {"Asia/Shanghai", {QDate(1986, 5, 4), QDate(1986, 9, 14), QDate(1991, 4, 14), QDate(1991, 9, 15)}},
    };
    const std::vector<std::pair<QDate, QTime>> far = {{QDate(1, 1, 1), QTime(12, 0)},
                                                      {QDate(1899, 12, 30), QTime(0, 0)},
                                                      {QDate(1969, 12, 31), QTime(23, 59, 59, 999)},
                                                      {QDate(2038, 1, 19), QTime(3, 14, 8)},
                                                      {QDate(9999, 12, 31), QTime(23, 59, 59)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const test::ZoneGuard zone(c.zone);
        std::vector<std::pair<QDate, QTime>> wall = far;
        for (const QDate& day : c.days)
            for (QDate d = day.addDays(-1); d <= day.addDays(1); d = d.addDays(1))
                for (int minute = 0; minute < 24 * 60; minute += 20) {
                    wall.emplace_back(d, QTime(minute / 60, minute % 60));
                    if (minute % 60 == 40)
                        wall.emplace_back(d, QTime(minute / 60, 59, 59, 500));
                }
        QByteArray rows;
        for (const auto& [date, time] : wall)
            rows += (rows.isEmpty() ? "" : ",") + QByteArray(R"({"Original":{"v":")") +
                    date.toString(QStringLiteral("yyyyMMdd")).toLatin1() + 'T' +
                    time.toString(QStringLiteral("hhmmss.zzz")).toLatin1() + "\"}}";
        MemTable t = read(payload(R"({"Name":"v","DataType":"DateTime"})", rows.constData()));
        ASSERT_EQ(t.recordCount(), int(wall.size()));
        int repeated = 0, skipped = 0;
        for (const auto& [date, time] : wall) {
            SCOPED_TRACE(QString(date.toString(Qt::ISODate) + u' ' + time.toString(Qt::ISODateWithMs)).toStdString());
            const QDateTime got = t.asDateTime(QStringLiteral("v"));
            t.next();
            ASSERT_TRUE(got.isValid());
            EXPECT_EQ(got.date(), date);
            EXPECT_EQ(got.time(), time);
            const std::vector<qint64> instants = instantsShowing(date, time);
            if (instants.size() == 1) {
                const QDateTime local(date, time); // as the local-time conversion has always read it
                EXPECT_EQ(got.offsetFromUtc(), local.offsetFromUtc());
                EXPECT_EQ(got.toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
            } else if (instants.size() == 2) {
                ++repeated;
                EXPECT_EQ(got.toMSecsSinceEpoch(), instants.front() * 1000 + time.msec());
            } else {
                ++skipped;
                EXPECT_EQ(got.offsetFromUtc(), QDateTime(date.addDays(-1), time).offsetFromUtc());
            }
        }
        EXPECT_GT(repeated, 0);
        EXPECT_GT(skipped, 0);
    }
}

// Every data type at the ends of its range, written by hand as a server writes them: each value loads and reads
// back with every digit.
TEST(FdJson, EveryTypeAtItsExtremesFromAHandWrittenPayload) {
    struct Case {
        const char* type;
        const char* json; // the stored value as it stands in the payload
        const char* text; // what the table gives as text
    };
    const std::vector<Case> cases = {
        {"Boolean", "true", "True"},
        {"SByte", "-128", "-128"},
        {"Byte", "255", "255"},
        {"Int16", "-32768", "-32768"},
        {"UInt16", "65535", "65535"},
        {"Int32", "-2147483648", "-2147483648"},
        {"UInt32", "4294967295", "4294967295"},
        {"Int64", "-9223372036854775808", "-9223372036854775808"},
        {"Int64", "9223372036854775807", "9223372036854775807"},
        {"UInt64", "9223372036854775808", "9223372036854775808"},
        {"UInt64", "18446744073709551615", "18446744073709551615"},
        {"Single", "3.4028235E38", "3.4028235e+38"},
        {"Double", "-1.7976931348623157E308", "-1.79769313486232e+308"},
        {"Double", "4.9E-324", "4.94065645841247e-324"},
        {"Extended", "1.7976931348623157E308", "1.79769313486232e+308"}, // a double where the server runs
        {"Currency", "922337203685477.5807", "922337203685477.5807"},
        {"Currency", "-922337203685477.5808", "-922337203685477.5808"},
        {"Currency", "0.0001", "0.0001"},
        {"Currency", "1.5E3", "1500"},
        {"BCD", "-99999999999999999999999999999999.99999999999999999999999999999999",
         "-99999999999999999999999999999999.99999999999999999999999999999999"},
        {"FmtBCD", "0.000000000000000000000000000001", "0.000000000000000000000000000001"},
        {"Date", "\"00010101\"", "0001-01-01"},
        {"Date", "\"99991231\"", "9999-12-31"},
        {"Time", "\"235959.999\"", "23:59:59"},
        {"DateTime", "\"99991231T235959.999\"", "9999-12-31 23:59:59"},
        {"DateTimeStamp", "\"00010101T000001\"", "0001-01-01 00:00:01"},
        {"WideString", "\"\"", ""},
        {"GUID", "\"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}\"", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.json);
        const QByteArray column = QByteArray(R"({"class":"Column","Name":"v","DataType":")") + c.type + "\"}";
        const QByteArray row = QByteArray(R"({"RowID":0,"Original":{"v":)") + c.json + "}}";
        MemTable t;
        ASSERT_NO_THROW(t = read(payload(column.constData(), row.constData())));
        EXPECT_EQ(t.asString(QStringLiteral("v")), s(c.text));
    }
}

// Currency values are exact to four decimals: they sort, compare and write back without losing a digit.
TEST(FdJson, CurrencyAndUInt64KeepEveryDigitThroughTheTable) {
    MemTable t = read(payload(R"({"Name":"c","DataType":"Currency"},{"Name":"u","DataType":"UInt64"})",
                              R"({"Original":{"c":922337203685477.5807,"u":18446744073709551615}},)"
                              R"({"Original":{"c":922337203685477.5806,"u":9223372036854775807}},)"
                              R"({"Original":{"c":-922337203685477.5808,"u":0}})"));
    t.setIndexFieldNames(QStringLiteral("c"));
    QStringList order;
    for (t.first(); !t.eof(); t.next())
        order << t.asString(QStringLiteral("c"));
    EXPECT_EQ(order, QStringList({s("-922337203685477.5808"), s("922337203685477.5806"), s("922337203685477.5807")}));
    t.setIndexFieldNames(QStringLiteral("u:D"));
    EXPECT_EQ(t.asString(QStringLiteral("u")), s("18446744073709551615"));
    t.next();
    EXPECT_EQ(t.asString(QStringLiteral("u")), s("9223372036854775807"));

    MemTable back = read(WriteFdJson(t, QStringLiteral("t")));
    back.setIndexFieldNames(QStringLiteral("u:D"));
    EXPECT_EQ(back.asString(QStringLiteral("c")), s("922337203685477.5807"));
    EXPECT_EQ(back.asString(QStringLiteral("u")), s("18446744073709551615"));
}

// Numbers, dates and times in the shapes a server writes most are read without the general conversions: each
// value gives what those give (the nearest double, the exact currency units, the date Qt makes of the fields), and
// each value those refuse is refused.
TEST(FdJson, ShortcutReadingsMatchTheGeneralConversions) {
    std::mt19937 random(7);
    auto n = [&](int max) { return std::uniform_int_distribution<int>(0, max - 1)(random); };
    QByteArrayList numbers = {"0",
                              "-0",
                              "0.0000",
                              "007.50",
                              "999999999999999",
                              "-1.5",
                              "12.34",
                              "0.1",
                              "100000.1",
                              "9999999999999999",
                              "123456789012345.6789",
                              "1.",
                              ".5",
                              "+1",
                              "-",
                              "1.2.3",
                              "1e5",
                              "0x10",
                              "1.23456",
                              "922337203685477.5807",
                              "922337203685477.5808",
                              "-922337203685477.5808",
                              "12345678901234567890.5"};
    for (int i = 0; i < 2000; ++i) {
        QByteArray v = n(3) == 0 ? "-" : "";
        for (int k = 1 + n(17); k > 0; --k)
            v += char('0' + n(10));
        if (n(4) != 0) {
            v += '.';
            for (int k = 1 + n(8); k > 0; --k)
                v += char('0' + n(10));
        }
        numbers << v;
    }
    for (const QByteArray& v : numbers) {
        SCOPED_TRACE(v.constData());
        const QByteArray row = R"({"Original":{"v":")" + v + "\"}}";
        double d = 0;
        const auto r = std::from_chars(v.constData(), v.constData() + v.size(), d);
        const bool isDouble = !v.isEmpty() && r.ec == std::errc() && r.ptr == v.constData() + v.size();
        const bool isBcd = !v.isEmpty() && (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) &&
                           r.ptr == v.constData() + v.size();
        const std::optional<Currency> c = Currency::fromText(std::string_view(v.constData(), size_t(v.size())));
        for (const char* type : {"Double", "Currency", "FmtBCD"}) {
            SCOPED_TRACE(type);
            const QByteArray column = QByteArray(R"({"Name":"v","DataType":")") + type + "\"}";
            const bool valid = QByteArray(type) == "Double" ? isDouble : QByteArray(type) == "FmtBCD" ? isBcd : bool(c);
            MemTable t;
            if (!valid) {
                EXPECT_THROW(t = read(payload(column.constData(), row.constData())), Error);
                continue;
            }
            ASSERT_NO_THROW(t = read(payload(column.constData(), row.constData())));
            const QVariant got = t.value(QStringLiteral("v"));
            if (QByteArray(type) == "Double") {
                EXPECT_EQ(std::bit_cast<quint64>(got.toDouble()), std::bit_cast<quint64>(d));
            } else if (QByteArray(type) == "Currency") {
                EXPECT_EQ(got.value<Currency>(), *c);
            } else {
                EXPECT_EQ(got.toString(), QString::fromLatin1(v));
            }
        }
    }

    QByteArrayList dates = {"00000101", "00010101", "99991231", "19000229", "20000229", "21000229", "20240229",
                            "20230229", "20231301", "20230001", "20230100", "20230132", "20230431", "2023O101"};
    for (int year : {1, 4, 100, 1582, 1899, 1900, 1970, 2000, 2024, 2100, 9999})
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1))
            dates << day.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    QByteArrayList times = {"000000",        "235959",  "240000", "236000", "235960", "120000.5",
                            "120000.123456", "120000.", "12000",  "1200O0", "-10000"};
    for (int i = 0; i < 500; ++i)
        times << QTime::fromMSecsSinceStartOfDay(n(86400000)).toString(QStringLiteral("HHmmss.zzz")).toLatin1();
    // Characters next to the digits, and bytes with their high bits set, at every place of the digits.
    for (const char bad : {' ', '/', ':', '?', 'O', '\x7F', '\xB0', '\xB9', '\xF0'}) {
        for (qsizetype at = 0; at < 8; ++at)
            dates << QByteArray("20240229").replace(at, 1, QByteArray(1, bad));
        for (qsizetype at = 0; at < 6; ++at)
            times << QByteArray("235959").replace(at, 1, QByteArray(1, bad));
    }
    for (const auto& [type, values] : {std::pair{"Date", dates}, std::pair{"Time", times}}) {
        for (const QByteArray& v : values) {
            SCOPED_TRACE(v.constData());
            const QByteArray column = QByteArray(R"({"Name":"v","DataType":")") + type + "\"}";
            const QByteArray row = R"({"Original":{"v":")" + v + "\"}}";
            // What QDate(y, m, d) and QTime(h, m, s, ms) make of the fields, where they are all digits.
            auto allDigits = [](const QByteArray& part) {
                return !part.isEmpty() &&
                       std::all_of(part.begin(), part.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            };
            QVariant expected;
            if (QByteArray(type) == "Date") {
                const QDate date(v.left(4).toInt(), v.mid(4, 2).toInt(), v.mid(6, 2).toInt());
                if (allDigits(v) && date.isValid())
                    expected = date;
            } else {
                const bool shape =
                    v.size() >= 6 && allDigits(v.left(6)) && (v.size() == 6 || (v[6] == '.' && allDigits(v.mid(7))));
                const QTime time(v.left(2).toInt(), v.mid(2, 2).toInt(), v.mid(4, 2).toInt(),
                                 QByteArray(v.mid(7) + "00").left(3).toInt());
                if (shape && time.isValid())
                    expected = time;
            }
            MemTable t;
            if (!expected.isValid()) {
                EXPECT_THROW(t = read(payload(column.constData(), row.constData())), Error);
                continue;
            }
            ASSERT_NO_THROW(t = read(payload(column.constData(), row.constData())));
            EXPECT_EQ(t.value(QStringLiteral("v")), expected);
        }
    }
}
