#include "platform/MemTable.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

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
