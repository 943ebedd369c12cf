/*
 * Tests the report functions the way a template reaches them, through ReportUserFunction. That
 * call looks names up without regard to case and converts the parameters. It returns text, or an
 * invalid QVariant for DefineDataSort and unknown names. The cases cover the amount-to-text and
 * digit functions, the cent rounding beneath them, the registration table, and DefineDataSort,
 * which resolves a table from a flag through a MemTableResolver and sorts it in place. Unusable
 * parameters and missing fields come back as qrx::Error.
 */
#include "core/ReportFunctions.h"
#include "platform/Error.h"
#include "platform/MemTable.h"

#include <gtest/gtest.h>

namespace {

// Every worked example of the report functions, through the user-function handler as a template calls them.
TEST(ReportFunctionsTest, WorkedExamples) {
    struct Case {
        const char* function;
        QVariantList params;
        const char* expected;
    };
    // AmtToNum picks characters of the amount counted from the cents. For 1234567890.12, flag 0 is
    // the hundredths digit 2, flag 2 the units digit 0, and flag 9 every digit above the millions,
    // 123. For -123.45, flags 0 to 4 give 5, 4, 3, 2 and 1, and flag 5 gives the sign. Higher
    // flags give an empty text, as does flag 10.
    const std::vector<Case> cases = {
        {"AmtToCN", {0}, "零元整"},
        {"AmtToCN", {0.5}, "伍角"},
        {"AmtToCN", {0.05}, "伍分"},
        {"AmtToCN", {1.05}, "壹元零伍分"},
        {"AmtToCN", {1.5}, "壹元伍角"},
        {"AmtToCN", {10}, "壹拾元整"},
        {"AmtToCN", {101}, "壹佰零壹元整"},
        {"AmtToCN", {100500}, "壹拾万零伍佰元整"},
        {"AmtToCN", {1050000}, "壹佰零伍万元整"},
        {"AmtToCN", {100001000}, "壹亿壹仟元整"},
        {"AmtToCN", {123456789.12}, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分"},
        {"AmtToCN", {-3.2}, "负叁元贰角"},
        {"AmtToCN", {-0.005}, "负壹分"},
        {"AmtToCN", {2.675}, "贰元陆角捌分"},
        {"amttocn", {QStringLiteral("10")}, "壹拾元整"}, // names are case-insensitive; text converts
        {"AmtToNum", {0, 1234567890.12}, "2"},
        {"AmtToNum", {1, 1234567890.12}, "1"},
        {"AmtToNum", {2, 1234567890.12}, "0"},
        {"AmtToNum", {3, 1234567890.12}, "9"},
        {"AmtToNum", {4, 1234567890.12}, "8"},
        {"AmtToNum", {5, 1234567890.12}, "7"},
        {"AmtToNum", {6, 1234567890.12}, "6"},
        {"AmtToNum", {7, 1234567890.12}, "5"},
        {"AmtToNum", {8, 1234567890.12}, "4"},
        {"AmtToNum", {9, 1234567890.12}, "123"},
        {"AmtToNum", {0, -123.45}, "5"},
        {"AmtToNum", {1, -123.45}, "4"},
        {"AmtToNum", {2, -123.45}, "3"},
        {"AmtToNum", {3, -123.45}, "2"},
        {"AmtToNum", {4, -123.45}, "1"},
        {"AmtToNum", {5, -123.45}, "-"},
        {"AmtToNum", {6, -123.45}, ""},
        {"AmtToNum", {7, -123.45}, ""},
        {"AmtToNum", {8, -123.45}, ""},
        {"AmtToNum", {9, -123.45}, ""},
        {"AmtToNum", {10, 5}, ""},
        {"NumToCN", {QStringLiteral("7")}, "柒"},
        {"NumToCN", {QStringLiteral("-")}, "负"},
        {"NumToCN", {QStringLiteral("12")}, "零"},
        {"NumToCN", {QStringLiteral("")}, "零"},
        {"NUMTOCN", {3}, "叁"},
    };
    for (const Case& c : cases) {
        // Traced by the last parameter, which in every case is the amount or the digit text.
        SCOPED_TRACE(std::string(c.function) + " " + c.params.last().toString().toStdString());
        // No resolver is passed, since only DefineDataSort uses one.
        const QVariant result = ReportUserFunction(QString::fromUtf8(c.function), c.params, {});
        // Every text function returns a QString variant, even where the result is a single digit.
        EXPECT_EQ(result.typeId(), QMetaType::QString);
        EXPECT_EQ(result.toString(), QString::fromUtf8(c.expected));
    }
}

TEST(ReportFunctionsTest, RoundMoney2BiasesHalfCentsAwayFromZero) {
    // 2.675 is stored slightly below the half cent in binary yet rounds up to 2.68, so the
    // rounding is more than a plain round of amount times 100. Negative halves go away from zero,
    // -0.005 to -0.01.
    const std::vector<std::pair<double, double>> cases = {
        {2.675, 2.68}, {-2.675, -2.68}, {1.005, 1.01}, {0.004, 0.0}, {-0.005, -0.01}, {123.454, 123.45}, {0, 0},
    };
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ(RoundMoney2(in), out) << in;
    // Beyond the 64-bit cents the amount is left as it is, and the texts are empty.
    EXPECT_DOUBLE_EQ(RoundMoney2(1e300), 1e300);
    EXPECT_EQ(AmtToCN(1e300), QString());
    EXPECT_EQ(AmtToCN(std::nan("")), QString());
    EXPECT_EQ(AmtToNum(0, 1e300), QString());
    // About 1e17 needs about 1e19 cents, past the signed 64-bit limit of about 9.22e18, while
    // 12345678901234.56 below still fits.
    EXPECT_EQ(AmtToCN(99999999999999999.0), QString()); // 17 integer digits but its cents do not fit
    EXPECT_EQ(AmtToCN(12345678901234.56),
              QStringLiteral("壹拾贰万亿叁仟肆佰伍拾陆亿柒仟捌佰玖拾万壹仟贰佰叁拾肆元伍角陆分"));
}

TEST(ReportFunctionsTest, RegistrationTexts) {
    const auto& table = ReportFunctionTable();
    ASSERT_EQ(table.size(), 4u);
    const QStringList expected = {
        QStringLiteral("AmtToCN|function AmtToCN(dAmt: Double): String;|小写金额转大写|小写金额转大写的函数"),
        QStringLiteral("NumToCN|function NumToCN(sTmp: String): String;|数字转大写|数字转大写的函数"),
        QStringLiteral(
            "AmtToNum|function AmtToNum(iFlag: Integer,dMoney: Double): String;|金额转数字|金额转数字的函数"),
        QStringLiteral("DefineDataSort|function DefineDataSort(iFlag: Integer,t_sSort: String): String;|数据排序|"
                       "自定义数据排序的函数"),
    };
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& f = table[i];
        // Each entry is compared as name, declaration, category and description joined by a
        // vertical bar.
        EXPECT_EQ(f.name + u'|' + f.declaration + u'|' + f.category + u'|' + f.description, expected[qsizetype(i)]);
    }
    // The lookup ignores case, and a name outside the table, such as IIF, is not a report
    // function.
    EXPECT_TRUE(IsReportFunction(QStringLiteral("definedatasort")));
    EXPECT_FALSE(IsReportFunction(QStringLiteral("IIF")));
}

class DefineDataSortTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            // Table i is named FDM_Print(i+1), and the tests show the DefineDataSort flag
            // selecting tables[flag]: flag 2 sorts FDM_Print3.
            tables[i] = qrx::MemTable(QStringLiteral("FDM_Print%1").arg(i + 1));
            tables[i].open(
                {{QStringLiteral("name"), qrx::FieldType::String}, {QStringLiteral("qty"), qrx::FieldType::Integer}},
                {{QStringLiteral("b"), 2}, {QStringLiteral("c"), 1}, {QStringLiteral("a"), 3}});
        }
        // Finds the table of that name among the five, or returns null for any other name; the
        // pointers stay valid because the tables are fixture members.
        resolver = [this](const QString& name) -> qrx::MemTable* {
            for (auto& t : tables) {
                if (t.name() == name)
                    return &t;
            }
            return nullptr;
        };
    }

    QString firstColumn(int table) {
        QString s;
        for (const auto& row : tables[table].rows())
            s += row[0].toString();
        return s;
    }

    qrx::MemTable tables[5];
    MemTableResolver resolver;
};

TEST_F(DefineDataSortTest, SortsTheChosenTableOnly) {
    const QVariant result = ReportUserFunction(QStringLiteral("DefineDataSort"), {2, QStringLiteral("name")}, resolver);
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(firstColumn(2), QStringLiteral("abc"));
    EXPECT_EQ(tables[2].indexFieldNames(), QStringLiteral("name"));
    // Sorting by qty orders c(1), b(2), a(3), giving cba.
    ReportUserFunction(QStringLiteral("definedatasort"), {0, QStringLiteral("qty")}, resolver);
    EXPECT_EQ(firstColumn(0), QStringLiteral("cba"));
    for (const int untouched : {1, 3, 4})
        EXPECT_EQ(firstColumn(untouched), QStringLiteral("bca"));

    // Flags outside 0 to 4 must neither throw nor set a sort on the remaining tables.
    for (const int flag : {5, -1}) {
        ReportUserFunction(QStringLiteral("DefineDataSort"), {flag, QStringLiteral("name")}, resolver);
        // Tables 0 and 2 were sorted above, so only the others are checked.
        for (const int untouched : {1, 3, 4})
            EXPECT_EQ(tables[untouched].indexFieldNames(), QString()) << flag;
    }
}

TEST_F(DefineDataSortTest, FailuresGoBackToTheCaller) {
    EXPECT_THROW(ReportUserFunction(QStringLiteral("DefineDataSort"), {1, QStringLiteral("nosuchfield")}, resolver),
                 qrx::Error);
    // A text that is not a number, a null value and a missing second parameter each throw, while
    // an unknown name returns an invalid QVariant without throwing.
    EXPECT_THROW(ReportUserFunction(QStringLiteral("AmtToCN"), {QStringLiteral("abc")}, resolver), qrx::Error);
    EXPECT_THROW(ReportUserFunction(QStringLiteral("AmtToCN"), {QVariant()}, resolver), qrx::Error);
    EXPECT_THROW(ReportUserFunction(QStringLiteral("AmtToNum"), {1}, resolver), qrx::Error);
    EXPECT_FALSE(ReportUserFunction(QStringLiteral("Unknown"), {1}, resolver).isValid());
}

} // namespace
