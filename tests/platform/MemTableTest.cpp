#include "platform/MemTable.h"
#include "platform/Currency.h"
#include "platform/Error.h"
#include "platform/MemTableColumn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

using namespace qrx;

namespace {
MemTable people() {
    MemTable t(QStringLiteral("People"));
    t.open({{QStringLiteral("id"), FieldType::Integer},
            {QStringLiteral("name"), FieldType::String},
            {QStringLiteral("amount"), FieldType::Float}},
           {{QVariant(qint64(3)), QVariant(QStringLiteral("c")), QVariant(1.5)},
            {QVariant(qint64(1)), QVariant(QStringLiteral("a")), QVariant()},
            {QVariant(qint64(2)), QVariant(), QVariant(2.25)}});
    return t;
}
} // namespace

TEST(MemTable, ClosedTableAndMissingFieldRaise) {
    MemTable t(QStringLiteral("T"));
    EXPECT_THROW(t.asString(QStringLiteral("x")), Error);
    EXPECT_EQ(t.recordCount(), 0);
    t = people();
    EXPECT_THROW(t.asString(QStringLiteral("nope")), Error);
}

TEST(MemTable, CursorWalksRowsAndNullsReadAsZeroOrEmpty) {
    MemTable t = people();
    EXPECT_EQ(t.recordCount(), 3);
    QStringList seen;
    for (t.first(); !t.eof(); t.next())
        seen << t.asString(QStringLiteral("NAME")) + QLatin1Char(':') +
                    QString::number(t.asFloat(QStringLiteral("amount")));
    EXPECT_EQ(seen, QStringList({QStringLiteral("c:1.5"), QStringLiteral("a:0"), QStringLiteral(":2.25")}));
}

TEST(MemTable, EmptyTableIsOpenAtEofAndReadsNulls) {
    MemTable t;
    t.open({{QStringLiteral("id"), FieldType::Integer}});
    EXPECT_TRUE(t.active());
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.asInteger(QStringLiteral("id")), 0);
}

TEST(MemTable, SortKeepsLoadOrderForTiesAndNewRowsInPlace) {
    MemTable t = people();
    t.setIndexFieldNames(QStringLiteral("id"));
    t.append();
    t.setValue(QStringLiteral("id"), qint64(0));
    t.post();
    EXPECT_EQ(t.asInteger(QStringLiteral("id")), 0);
    QList<int> ids;
    for (t.first(); !t.eof(); t.next())
        ids << t.asInteger(QStringLiteral("id"));
    EXPECT_EQ(ids, QList<int>({0, 1, 2, 3}));
    t.setIndexFieldNames(QString());
    ids.clear();
    for (t.first(); !t.eof(); t.next())
        ids << t.asInteger(QStringLiteral("id"));
    EXPECT_EQ(ids, QList<int>({3, 1, 2, 0}));
}

TEST(MemTable, TextThatIsNoNumberRaisesOnConversion) {
    MemTable t;
    t.open({{QStringLiteral("v"), FieldType::String}}, {{QVariant(QStringLiteral("abc"))}});
    EXPECT_THROW(t.asInteger(QStringLiteral("v")), Error);
    EXPECT_THROW(t.asFloat(QStringLiteral("v")), Error);
}

TEST(MemTable, EditAndDelete) {
    MemTable t = people();
    t.edit();
    t.setValue(QStringLiteral("name"), QStringLiteral("z"));
    t.post();
    EXPECT_EQ(t.asString(QStringLiteral("name")), QStringLiteral("z"));
    t.deleteRecord();
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.asInteger(QStringLiteral("id")), 1);
}

TEST(MemTable, SortOptionsAndABadNameKeepsTheSortInForce) {
    MemTable t;
    t.open({{QStringLiteral("name"), FieldType::String}, {QStringLiteral("n"), FieldType::Integer}},
           {{QStringLiteral("b"), qint64(1)}, {QStringLiteral("A"), qint64(2)}, {QStringLiteral("a"), qint64(3)}});
    const auto order = [&] {
        QList<int> ids;
        for (t.first(); !t.eof(); t.next())
            ids << t.asInteger(QStringLiteral("n"));
        return ids;
    };
    const struct {
        const char* names;
        QList<int> expected;
    } cases[] = {{"n:D", {3, 2, 1}}, {"name", {2, 3, 1}}, {"name:N;n:D", {3, 2, 1}}, {"name:DN", {1, 2, 3}}};
    for (const auto& c : cases) {
        t.setIndexFieldNames(QString::fromLatin1(c.names));
        EXPECT_EQ(order(), c.expected) << c.names;
    }
    EXPECT_THROW(t.setIndexFieldNames(QStringLiteral("missing")), Error);
    EXPECT_EQ(t.indexFieldNames(), QStringLiteral("name:DN"));
    t.append();
    t.setValue(QStringLiteral("n"), qint64(4));
    t.post(); // still sorts with the last good names
}

// A column keeps no null marks until its first cell that is not a plain value of its type; from there every cell
// has one, also across edits and removals at that point.
TEST(MemTable, NullsAndOtherValuesAfterPlainOnesReadBack) {
    TableColumn column(FieldType::Integer);
    std::vector<QVariant> expected;
    const auto add = [&](const QVariant& v) {
        column.append(v);
        expected.push_back(v);
    };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(column.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(column.at(qsizetype(i)), expected[i]) << i;
            EXPECT_EQ(column.isNull(qsizetype(i)), !expected[i].isValid()) << i;
        }
    };
    add(qint64(1));
    add(qint64(2));
    check("plain values only");
    add(QVariant());
    check("a null after them");
    column.removeLast();
    expected.pop_back();
    check("the null taken back");
    add(QVariant(quint64(18446744073709551615u))); // held boxed
    add(qint64(3));
    check("a boxed value and a plain one");
    column.set(0, QVariant());
    expected[0] = QVariant();
    column.set(3, QVariant());
    expected[3] = QVariant();
    column.set(1, QVariant(qint64(7)));
    expected[1] = QVariant(qint64(7));
    check("edits");
    column.clear();
    expected.clear();
    add(qint64(4));
    add(QVariant());
    check("after clearing");
    EXPECT_LT(column.compare(1, 0, false), 0); // nulls first
}

TEST(MemTable, EveryValueReadsBackAsItWasStored) {
    const QDateTime offset(QDate(2024, 3, 10), QTime(2, 30, 0, 7), Qt::OffsetFromUTC, 28800);
    const QDateTime utc(QDate(1, 1, 1), QTime(12, 0), Qt::UTC);
    const QDateTime local(QDate(2024, 2, 29), QTime(0, 0, 1, 5));
    const struct {
        FieldType type;
        QVariant value;
    } cases[] = {
        {FieldType::String, QStringLiteral("名称 A")},
        {FieldType::String, QString()}, // a null text is not an empty one
        {FieldType::String, QStringLiteral("")},
        {FieldType::String, QString(5000, QLatin1Char('x'))},
        {FieldType::String, 5},
        {FieldType::Memo, QStringLiteral("多行\r\n备注")},
        {FieldType::Bcd, QStringLiteral("12345678901234567890.0123456789")},
        {FieldType::Integer, qint64(-7)},
        {FieldType::Integer, 3},
        {FieldType::Integer, std::numeric_limits<quint64>::max()},
        {FieldType::Float, 0.1},
        {FieldType::Float, -1.5e300},
        {FieldType::Currency, Currency::fromUnits(std::numeric_limits<qint64>::min()).toVariant()},
        {FieldType::Currency, 1.5},
        {FieldType::Boolean, true},
        {FieldType::Boolean, false},
        {FieldType::Date, QDate(1, 1, 1)},
        {FieldType::Date, QDate()},
        {FieldType::Time, QTime(23, 59, 59, 999)},
        {FieldType::DateTime, offset},
        {FieldType::DateTime, utc},
        {FieldType::DateTime, local},
        {FieldType::Blob, QByteArray("\x00\xFF", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().left(40).toStdString() + " as type " + std::to_string(int(c.type)));
        MemTable t;
        t.open({{QStringLiteral("v"), c.type}}, {{QVariant()}, {c.value}});
        t.append(); // through the edit path too
        t.setValue(0, c.value);
        t.post();
        t.edit();
        t.setValue(0, c.value);
        t.post();
        MemTable copy;
        copy.copyFrom(t);
        t.close();
        ASSERT_EQ(copy.recordCount(), 3);
        EXPECT_FALSE(copy.rows()[0][0].isValid());
        for (size_t r = 1; r < 3; ++r) {
            const QVariant got = copy.rows()[r][0];
            EXPECT_EQ(got.metaType(), c.value.metaType()) << r;
            EXPECT_EQ(got, c.value) << r;
            EXPECT_EQ(got.toString().isNull(), c.value.toString().isNull()) << r;
            if (c.type == FieldType::DateTime) {
                EXPECT_EQ(got.toDateTime().timeSpec(), c.value.toDateTime().timeSpec()) << r;
                EXPECT_EQ(got.toDateTime().time(), c.value.toDateTime().time()) << r;
                EXPECT_EQ(got.toDateTime().date(), c.value.toDateTime().date()) << r;
            }
        }
    }
}

TEST(MemTable, ManyTextsSortWithoutCaseAndSurviveTheirSourceTable) {
    // Enough text to fill several storage blocks, with lengths and scripts that vary from row to row.
    QStringList names;
    for (int i = 0; i < 4000; ++i)
        names << (i % 3 ? QStringLiteral("Name%1").arg((i * 7919) % 4000) : QString::fromUtf8("名字%1").arg(i))
                     .repeated(1 + i % 5);
    std::vector<MemTable::Row> rows;
    for (int i = 0; i < int(names.size()); ++i)
        rows.push_back({QVariant(names[i].toLower() == names[i] ? names[i].toUpper() : names[i]), qint64(i)});
    MemTable source;
    source.open({{QStringLiteral("name"), FieldType::String}, {QStringLiteral("n"), FieldType::Integer}},
                std::move(rows));
    MemTable t;
    t.copyFrom(source);
    source.emptyTable();
    t.setIndexFieldNames(QStringLiteral("name:N"));

    QStringList expected = names;
    for (QString& n : expected)
        n = n.toLower() == n ? n.toUpper() : n;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList seen;
    for (t.first(); !t.eof(); t.next())
        seen << t.asString(QStringLiteral("name"));
    EXPECT_EQ(seen, expected);
}

TEST(MemTable, SortOrdersValuesOfOtherTypesInAFieldAsBefore) {
    const struct {
        FieldType type;
        std::vector<QVariant> values;
        QList<int> expected; // row positions in sorted order
    } cases[] = {
        {FieldType::Integer,
         {qint64(5), std::numeric_limits<quint64>::max(), QVariant(), 2, qint64(-1)},
         {2, 4, 3, 0, 1}},
        {FieldType::Currency,
         {Currency::fromUnits(25000).toVariant(), 1.5, Currency::fromUnits(-1).toVariant()},
         {2, 1, 0}},
        {FieldType::DateTime, // by the instant, not the wall clock
         {QDateTime(QDate(2024, 1, 1), QTime(0, 10), Qt::OffsetFromUTC, 28800),
          QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
          QDateTime(QDate(2023, 12, 31), QTime(20, 0), Qt::OffsetFromUTC, -18000)},
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<MemTable::Row> rows;
        for (size_t i = 0; i < c.values.size(); ++i)
            rows.push_back({c.values[i], qint64(i)});
        MemTable t;
        t.open({{QStringLiteral("v"), c.type}, {QStringLiteral("i"), FieldType::Integer}}, std::move(rows));
        t.setIndexFieldNames(QStringLiteral("v"));
        QList<int> order;
        for (t.first(); !t.eof(); t.next())
            order << t.asInteger(QStringLiteral("i"));
        EXPECT_EQ(order, c.expected) << int(c.type);
    }
}

// Texts loaded from UTF-8 read as Qt's own decoder reads them (a byte-order mark kept): well-formed ones of every
// length of sequence, and malformed ones (overlong, surrogates, cut short, stray continuation bytes, beyond U+10FFFF)
// with their replacement characters.
TEST(MemTable, TextsFromUtf8ReadAsQtDecodesThem) {
    const QByteArray texts[] = {
        "",
        "plain ASCII longer than eight bytes",
        "8 bytes!",
        "nine byte",
        "sixteen bytes...",
        "seven\xC3\xA9 nine",
        "\xEF\xBB\xBF"
        "bom kept",
        "\xC3\xA9t\xC3\xA9 \xE6\x89\x93\xE5\x8D\xB0 \xF0\x9F\x98\x80 \xE2\x82\xAC",
        "\xC0\xAF overlong",
        "\xE0\x80\xAF overlong",
        "\xED\xA0\x80 surrogate",
        "cut short \xE6\x89",
        "\x80 stray",
        "\xF5\x80\x80\x80 beyond",
        "\xF4\x90\x80\x80 beyond",
        "mixed \xE6\x89\x93 then bad \xFF end",
        "sixteen ASCII by\xE6\x89\x93 and more ASCII after it",
        "fifteen ASCII b\xFF a bad byte inside the first sixteen",
        "thirty-one ASCII bytes go first\xC3\xA9 then a short tail",
    };
    QByteArrayList all(std::begin(texts), std::end(texts));
    // Long runs of Chinese text with something else at each place: ASCII, sequences of other lengths, and malformed
    // ones (overlong, a surrogate, a continuation byte missing or stray).
    const QByteArray han = "\xE6\x89\x93";
    for (const QByteArray& other :
         {QByteArray("a"), QByteArray("\xC3\xA9"), QByteArray("\xF0\x9F\x98\x80"), QByteArray("\xE0\x80\xAF"),
          QByteArray("\xE0\xA0\x80"), QByteArray("\xED\xA0\x80"), QByteArray("\xED\x9F\xBF"), QByteArray("\xE6\x89"),
          QByteArray("\xE6\x41\x93"), QByteArray("\x89"), QByteArray("\xEF\xBF\xBF")})
        for (int at = 0; at < 12; ++at)
            all << han.repeated(at) + other + han.repeated(12 - at);
    TableColumn column(FieldType::String);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    for (const QByteArray& text : all)
        column.appendText(text, decoder);
    for (qsizetype i = 0; i < all.size(); ++i)
        EXPECT_EQ(column.at(i).toString(), QString(decoder(all[i]))) << all[i].toHex().constData();
}
