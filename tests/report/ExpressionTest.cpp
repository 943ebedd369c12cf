#include "report/expr/Expression.h"
#include "ExprTestContext.h"
#include "TestFolder.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <random>

using namespace qrx::report;
using qrx::report::test::ExprTestContext;

namespace {

class ExpressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.setField(QStringLiteral("frxDBDataset1"), QStringLiteral("name"), QStringLiteral("张三"));
        ctx.setField(QStringLiteral("frxDBDataset1"), QStringLiteral("单价"), 12.5);
        ctx.setField(QStringLiteral("frxDBDataset1"), QStringLiteral("数量"), qint64(4));
        ctx.setField(QStringLiteral("frxDBDataset1"), QStringLiteral("备注"), QVariant());
        ctx.setField(QStringLiteral("frxDBDataset1"), QStringLiteral("zero"), qint64(0));
        ctx.setField(QStringLiteral("My Data"), QStringLiteral("Unit Price"), 3.25);
        ctx.setField(QStringLiteral("My Data"), QStringLiteral("a\"b"), QStringLiteral("quoted"));
        ctx.setField(QStringLiteral("ds"), QStringLiteral("when"), QDateTime(QDate(2024, 1, 31), QTime(8, 30)));
        ctx.setField(QStringLiteral("ds"), QStringLiteral("day"), QDate(2024, 2, 28));
        ctx.variables[QStringLiteral("page#")] = qint64(1);
        ctx.variables[QStringLiteral("totalpages#")] = qint64(3);
        ctx.variables[QStringLiteral("line#")] = qint64(7);
        ctx.variables[QStringLiteral("tel")] = QStringLiteral("010-1234");
        ctx.variables[QStringLiteral("项目名称")] = QStringLiteral("血常规");
        ctx.variables[QStringLiteral("username")] = QStringLiteral("Nancy");
    }

    QString eval(const QString& text) { return ValueToText(Expression::parse(text).evaluate(ctx)); }

    ExprTestContext ctx;
};

struct EvalCase {
    const char* expression;
    const char* expected;
};

TEST_F(ExpressionTest, EvaluatesOperatorsLiteralsAndReferences) {
    const std::vector<EvalCase> cases = {
        // arithmetic and Pascal precedence
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 div 2", "3"},
        {"-7 mod 3", "-1"},
        {"7 / 2", "3.5"},
        {"-2 * 3", "-6"},
        {"2 - -3", "5"},
        {"0.1 + 0.2", "0.3"},
        {"9223372036854775807 + 1", "9.22337203685478E18"},
        {"1 + 2 = 3", "True"},
        {"not 1 = 2", "False"}, // (not 1) = 2: not binds tighter than =
        {"not (1 = 2)", "True"},
        {"(1 < 2) and (2 < 3)", "True"},
        {"(1 > 2) or (2 > 3)", "False"},
        {"True xor True", "False"},
        {"5 and 3", "1"},
        {"5 or 2", "7"},
        {"3 <> 3.0", "False"},
        {"2.5 >= 2", "True"},
        {"'abc' < 'abd'", "True"},
        {"'B' = 'b'", "False"},
        // literals
        {"'a' + 'b'", "ab"},
        {"'It''s'", "It's"},
        {"'a'#13#10'b'", "a\r\nb"},
        {"1.5e3", "1500"},
        {"$FF", "255"},
        {"TRUE", "True"},
        {"'Total: ' + 5", "Total: 5"},
        {"'1' + 2", "3"},
        {"Length('数量')", "2"},
        // data fields: with and without angle brackets, blanks and Chinese names, quotes in names
        {"<frxDBDataset1.\"name\">", "张三"},
        {"frxDBDataset1.\"name\"", "张三"},
        {"<frxDBDataset1.\"单价\"> * <frxDBDataset1.\"数量\">", "50"},
        {"frxDBDataset1.\"单价\" * frxDBDataset1.\"数量\"", "50"},
        {"<My Data.\"Unit Price\"> * 2", "6.5"},
        {"My Data.\"Unit Price\" + 1", "4.25"},
        {"<My Data.\"a\"\"b\">", "quoted"},
        {"<frxDBDataset1.\"备注\">", ""},
        {"<frxDBDataset1.\"备注\"> + 'x'", "x"},
        {"<frxDBDataset1.\"备注\"> + 1", ""},
        {"<ds.\"when\"> + 1", "2024-02-01 08:30:00"},
        {"<ds.\"day\"> + 2", "2024-03-01"},
        {"Trunc((<ds.\"day\"> - <ds.\"when\">) * 24)", "663"},
        // variables: system, quoted, Chinese, case-insensitive
        {"<Page#>", "1"},
        {"Page#", "1"},
        {"PAGE# + TotalPages#", "4"},
        {"<Line#> * 2", "14"},
        {"\"tel\"", "010-1234"},
        {"<\"tel\">", "010-1234"},
        {"项目名称", "血常规"},
        {"<UserName> + '!'", "Nancy!"},
        // clock, through the context's report start
        {"Date", "2024-03-05"},
        {"Time", "14:07:09"},
        {"Now", "2024-03-05 14:07:09"},
        {"DateToStr(Date())", "2024-03-05"},
        // built-ins
        {"IIF(<frxDBDataset1.\"zero\"> = 0, '', '-' + IntToStr(Round(0.155 * 100)) + '%')", ""},
        {"IIF(0.155 > 0, '-' + IntToStr(Round(0.155 * 100)) + '%', '')", "-16%"},
        {"FormatFloat('#,##0.00', 1234.5)", "1,234.50"},
        {"FormatDateTime('yyyy-mm-dd', <ds.\"when\">)", "2024-01-31"},
        {"Format('%d items of %s', [3, 'tea'])", "3 items of tea"},
        {"Format('%.2f', 2.675)", "2.68"},
        {"Copy('abcdef', 2, 3)", "bcd"},
        {"Copy('abc', 0, 2)", "ab"},
        {"Copy('abc', 5, 2)", ""},
        {"Pos('c', 'abcabc')", "3"},
        {"Pos('x', 'abc')", "0"},
        {"Trim('  a b  ')", "a b"},
        {"UpperCase('abc')", "ABC"},
        {"lowercase('ABC')", "abc"},
        {"IntToStr(42)", "42"},
        {"FloatToStr(1 / 4)", "0.25"},
        {"StrToInt(' 12') + 1", "13"},
        {"StrToFloat('1.5') * 2", "3"},
        {"TimeToStr(<ds.\"when\">)", "08:30:00"},
        {"Round(2.5)", "2"},
        {"Round(3.5)", "4"},
        {"Round(-2.5)", "-2"},
        {"Trunc(-2.7)", "-2"},
        {"Int(2.7)", "2"},
        {"Frac(2.75)", "0.75"},
        {"Abs(-3)", "3"},
        {"Abs(-2.5)", "2.5"},
        {"Twice(21)", "42"},
        {"twice(1.5) + 1", "4"},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.expression);
        try {
            EXPECT_EQ(eval(QString::fromUtf8(c.expression)), QString::fromUtf8(c.expected));
        } catch (const qrx::Error& e) {
            ADD_FAILURE() << "raised: " << e.message().toStdString();
        }
    }
}

TEST_F(ExpressionTest, NullDatesPrintEmpty) {
    ctx.setField(QStringLiteral("ds"), QStringLiteral("shipped"), QVariant());
    for (const char* expression :
         {"DateToStr(<ds.\"shipped\">)", "TimeToStr(<ds.\"shipped\">)", "DateTimeToStr(<ds.\"shipped\">)",
          "FormatDateTime('dd.mm.yyyy', <ds.\"shipped\">)", "'Shipped: ' + DateToStr(<ds.\"shipped\">)"}) {
        SCOPED_TRACE(expression);
        try {
            EXPECT_EQ(eval(QString::fromUtf8(expression)).remove(QStringLiteral("Shipped: ")), QString());
        } catch (const qrx::Error& e) {
            ADD_FAILURE() << "raised: " << e.message().toStdString();
        }
    }
    const QString memo = QStringLiteral("[<ds.\"shipped\"> #ddd.mm.yyyy]|[DateToStr(<ds.\"shipped\">)]");
    QStringList errors;
    EXPECT_EQ(ExpandMemoText(memo, ctx, QStringLiteral("["), QStringLiteral("]"), &errors), QStringLiteral("|"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(ExpressionTest, IifEvaluatesOnlyTheChosenBranch) {
    EXPECT_EQ(eval(QStringLiteral("IIF(True, 'yes', <nope.\"x\">)")), QStringLiteral("yes"));
    EXPECT_EQ(eval(QStringLiteral("IIF(1 > 2, 1 / 0, 'safe')")), QStringLiteral("safe"));
    ctx.fieldReads.clear();
    eval(QStringLiteral("IIF(False, <frxDBDataset1.\"name\">, <frxDBDataset1.\"单价\">)"));
    EXPECT_EQ(ctx.fieldReads, QStringList{QStringLiteral("frxDBDataset1.单价")});
    // and/or stop at the first operand that decides the result
    EXPECT_EQ(eval(QStringLiteral("(1 = 2) and (<nope.\"x\"> = 1)")), QStringLiteral("False"));
    EXPECT_EQ(eval(QStringLiteral("(1 = 1) or (1 / 0 = 1)")), QStringLiteral("True"));
}

TEST_F(ExpressionTest, EvaluationErrorsRaiseReadableMessages) {
    const std::vector<EvalCase> cases = {
        {"<frxDBDataset1.\"missing\">", "Unknown field \"missing\""},
        {"<nope.\"x\">", "Unknown data set \"nope\""},
        {"NoSuchVariable", "Unknown variable \"NoSuchVariable\""},
        {"NoSuchFunction(1)", "Unknown function \"NoSuchFunction\""},
        {"1 / 0", "Division by zero"},
        {"5 mod 0", "Division by zero"},
        {"'abc' * 2", "Type mismatch"},
        {"StrToInt('x1')", "'x1' is not a valid integer value"},
        {"IntToStr('abc')", "Could not convert variant of type (String) into type (Int64)"},
        {"Format('%d', [1.5])", "Format '%d' invalid or incompatible with argument"},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.expression);
        try {
            eval(QString::fromUtf8(c.expression));
            ADD_FAILURE() << "did not raise";
        } catch (const qrx::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
        }
    }
}

TEST(ExpressionParse, BadSyntaxRaisesWithPosition) {
    const std::vector<EvalCase> cases = {
        {"1 +", "at position 4"},
        {"(1 + 2", "Missing \")\" at position 7"},
        {"'abc", "Unterminated text at position 1"},
        {"<ds.\"x\"", "Missing \">\" at position 1"},
        {"1 2", "Unexpected \"2\" at position 3"},
        {"SUM(", "at position 5"},
        {"IIF(1, 2)", "Wrong number of arguments for IIF at position 1"},
        {"and 1", "Unexpected \"and\" at position 1"},
        {"", "Empty expression"},
        {"Copy('a',", "at position 10"},
        {"<>", "Empty reference"},
        {"1 @ 2", "Unexpected"},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.expression);
        try {
            Expression::parse(QString::fromUtf8(c.expression));
            ADD_FAILURE() << "parsed";
        } catch (const qrx::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
        }
    }
}

TEST_F(ExpressionTest, AggregateCallsAreListedAndAnsweredByTheContext) {
    const Expression e =
        Expression::parse(QStringLiteral("SUM(<frxDBDataset1.\"单价\"> * 2, DetailData1) + COUNT(MasterData1, 3)"));
    ASSERT_EQ(e.aggregateCalls().size(), 2u);
    const AggregateCall& sum = e.aggregateCalls()[0];
    const AggregateCall& count = e.aggregateCalls()[1];
    EXPECT_EQ(sum.function(), AggregateFunction::Sum);
    EXPECT_EQ(sum.bandName(), QStringLiteral("DetailData1"));
    EXPECT_EQ(sum.flags(), 0);
    EXPECT_EQ(sum.evaluateArgument(ctx).toDouble(), 25.0);
    EXPECT_EQ(count.function(), AggregateFunction::Count);
    EXPECT_FALSE(count.hasArgument());
    EXPECT_EQ(count.bandName(), QStringLiteral("MasterData1"));
    EXPECT_TRUE(count.countsInvisibleBands());
    EXPECT_TRUE(count.isRunningTotal());
    EXPECT_NE(sum.id(), count.id());

    ctx.aggregates[sum.id()] = 100.0;
    ctx.aggregates[count.id()] = qint64(4);
    EXPECT_EQ(ValueToText(e.evaluate(ctx)), QStringLiteral("104"));

    // Outermost first; a second parse of the same text gets new ids.
    const Expression nested = Expression::parse(QStringLiteral("max(avg(<ds.\"v\">, B1), B2) + Sum(1)"));
    ASSERT_EQ(nested.aggregateCalls().size(), 3u);
    EXPECT_EQ(nested.aggregateCalls()[0].function(), AggregateFunction::Max);
    EXPECT_EQ(nested.aggregateCalls()[1].function(), AggregateFunction::Avg);
    EXPECT_EQ(nested.aggregateCalls()[2].function(), AggregateFunction::Sum);
    EXPECT_TRUE(nested.aggregateCalls()[2].bandName().isEmpty());
    EXPECT_NE(Expression::parse(e.text()).aggregateCalls()[0].id(), sum.id());
}

TEST(AggregatorTest, AccumulatesLikeTheReportAggregates) {
    Aggregator sum(AggregateFunction::Sum);
    EXPECT_EQ(sum.value().toLongLong(), 0);
    for (const QVariant& v : {QVariant(qint64(1)), QVariant(), QVariant(qint64(2)), QVariant(QStringLiteral("3"))})
        sum.add(v);
    EXPECT_EQ(sum.value().typeId(), QMetaType::LongLong);
    EXPECT_EQ(sum.value().toLongLong(), 6);
    sum.add(0.5);
    EXPECT_DOUBLE_EQ(sum.value().toDouble(), 6.5);
    EXPECT_THROW(sum.add(QStringLiteral("abc")), qrx::Error);
    sum.reset();
    EXPECT_EQ(sum.value().toLongLong(), 0);

    Aggregator avg(AggregateFunction::Avg);
    EXPECT_FALSE(avg.value().isValid());
    for (const QVariant& v : {QVariant(1.0), QVariant(), QVariant(2.0)})
        avg.add(v);
    EXPECT_DOUBLE_EQ(avg.value().toDouble(), 1.5); // nulls are not counted

    Aggregator count(AggregateFunction::Count);
    count.add(QVariant());
    count.add(QVariant());
    EXPECT_EQ(count.value().toLongLong(), 2);

    Aggregator min(AggregateFunction::Min);
    Aggregator max(AggregateFunction::Max);
    for (const QVariant& v : {QVariant(QDate(2024, 5, 1)), QVariant(), QVariant(QDate(2023, 1, 2))}) {
        min.add(v);
        max.add(v);
    }
    EXPECT_EQ(min.value().toDate(), QDate(2023, 1, 2));
    EXPECT_EQ(max.value().toDate(), QDate(2024, 5, 1));
}

struct MemoCase {
    const char* text;
    const char* expected;
};

TEST_F(ExpressionTest, ExpandsMemoTexts) {
    ctx.setField(QStringLiteral("Duplicatas"), QStringLiteral("VDup"), 1234.5);
    ctx.setField(QStringLiteral("Identificacao"), QStringLiteral("Serie"), qint64(7));
    ctx.setField(QStringLiteral("ds"), QStringLiteral("ok"), true);
    const std::vector<MemoCase> cases = {
        {"第[Page#]页共[TotalPages#]页", "第1页共3页"},
        {"[PAGE#] из [TOTALPAGES#]", "1 из 3"},
        {"电话：[\"tel\"]", "电话：010-1234"},
        {"[frxDBDataset1.\"name\"] / [<frxDBDataset1.\"数量\">]", "张三 / 4"},
        {"<b>[frxDBDataset1.\"name\"]</b>", "<b>张三</b>"},
        {"plain text", "plain text"},
        {"", ""},
        // inline formats
        {"[Duplicatas.\"VDup\" #n%2,2n]", "1.234,50"},
        {"[Duplicatas.\"VDup\" #n%2.2f]", "1234.50"},
        {"Série [Identificacao.\"Serie\" #n#000]", "Série 007"},
        {"[Date #ddd/mm/yyyy] [Time #dhh:mm:ss]", "05-03-2024 14:07:09"},
        {"[<ds.\"ok\"> #bNo,Yes]", "Yes"},
        // nested brackets and brackets inside quotes
        {"[Format('%d of %d', [<Page#>, <TotalPages#>])]", "1 of 3"},
        {"[IIF(<frxDBDataset1.\"zero\"> = 0, '[none]', 'some')]", "[none]"},
        // an unclosed bracket stays as it is
        {"Total [abc", "Total [abc"},
    };
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList errors;
        EXPECT_EQ(ExpandMemoText(QString::fromUtf8(c.text), ctx, QStringLiteral("["), QStringLiteral("]"), &errors),
                  QString::fromUtf8(c.expected));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

TEST_F(ExpressionTest, MemoFormatsAndDelimiters) {
    ctx.setField(QStringLiteral("ds"), QStringLiteral("amount"), 1234.5);
    DisplayFormat money;
    money.kind = DisplayFormat::Kind::fkNumeric;
    money.formatStr = QStringLiteral("%2.2n");
    const MemoText memo(QStringLiteral("[<ds.\"amount\">] [<ds.\"amount\"> #n0.0] [<Page#>]"));
    EXPECT_EQ(memo.expand(ctx, money), QStringLiteral("1,234.50 1234.5 1.00"));

    DisplayFormat plain;
    EXPECT_EQ(memo.expand(ctx, {plain, money, plain}, money, nullptr), QStringLiteral("1234.5 1234.5 1"));

    EXPECT_EQ(ExpandMemoText(QStringLiteral("Page <%Page#%> [not]"), ctx, QStringLiteral("<%"), QStringLiteral("%>")),
              QStringLiteral("Page 1 [not]"));
}

TEST_F(ExpressionTest, BadExpressionsShowAnErrorTextAndNeverRaise) {
    QStringList errors;
    const QString out = ExpandMemoText(QStringLiteral("A[1 +]B[Page#]C[<nope.\"x\">]D[]"), ctx, QStringLiteral("["),
                                       QStringLiteral("]"), &errors);
    ASSERT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error in expression \"1 +\": ")));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("Unknown data set \"nope\"")));
    EXPECT_TRUE(errors[2].contains(QStringLiteral("Empty expression")));
    EXPECT_EQ(out,
              QStringLiteral("A") + errors[0] + QStringLiteral("B1C") + errors[1] + QStringLiteral("D") + errors[2]);

    const MemoText memo(QStringLiteral("[SUM(<ds.\"v\">, Band1)] [1 +]"));
    EXPECT_EQ(memo.parseErrors().size(), 1);
    EXPECT_EQ(memo.aggregateCalls().size(), 1u);
    // The aggregate's value is missing in this context: an error text, not an exception.
    QStringList more;
    EXPECT_NO_THROW(memo.expand(ctx, DisplayFormat{}, &more));
    EXPECT_EQ(more.size(), 2);
}

// A context that answers every name, so real templates' memos evaluate without their data.
class AnythingContext : public ExprTestContext {
public:
    QVariant fieldValue(const QString& dataSet, const QString& field) override {
        if (field.contains(QLatin1String("boom")))
            throw qrx::Error(QStringLiteral("boom"));
        return QString(dataSet + u'.' + field);
    }
    std::optional<QVariant> variable(const QString& name) override { return QVariant(qint64(name.size())); }
    QVariant aggregateValue(const AggregateCall&) override { return qint64(1); }
};

QString decodeXmlAttribute(QString s) {
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += s.mid(last, m.capturedStart() - last);
        out += QChar(m.captured(1).toInt());
        last = m.capturedEnd();
    }
    out += s.mid(last);
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

TEST(MemoTextSamples, RealTemplateMemosParse) {
    const QString root = qEnvironmentVariable("QRX_SAMPLES_DIR");
    const QDir dir(root + QStringLiteral("/fr3"));
    if (const QString missing = qrx::test::TestFolder::missingSamples(QStringLiteral("fr3")); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    static const QRegularExpression memo(QStringLiteral("<Tfrx(?:Sys)?MemoView\\b[^>]*?\\sText=\"([^\"]*)\""));
    int memos = 0;
    int expressions = 0;
    QStringList failures;
    AnythingContext ctx;
    for (const QString& name : dir.entryList({QStringLiteral("*.fr3")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        auto it = memo.globalMatch(text);
        while (it.hasNext()) {
            const QString memoText = decodeXmlAttribute(it.next().captured(1));
            ++memos;
            const MemoText parsed(memoText);
            if (parsed.hasExpressions())
                ++expressions;
            // Script code pasted into a memo by its author is not an expression; everything else must parse.
            const bool scriptInMemo =
                memoText.contains(QLatin1String("procedure ")) || memoText.contains(QLatin1String("void "));
            if (!scriptInMemo && !parsed.parseErrors().isEmpty())
                failures << name + QStringLiteral(": ") + parsed.parseErrors().join(QStringLiteral("; "));
            QStringList errors;
            EXPECT_NO_THROW(parsed.expand(ctx, DisplayFormat{}, &errors));
        }
    }
    EXPECT_GT(memos, 100);
    EXPECT_GT(expressions, 100);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST(ExpressionFuzz, RandomTextNeverCrashes) {
    const QStringList pieces = {
        QStringLiteral("1"),
        QStringLiteral("2.5"),
        QStringLiteral("'a'"),
        QStringLiteral("'"),
        QStringLiteral("\""),
        QStringLiteral("<"),
        QStringLiteral(">"),
        QStringLiteral("ds.\"f\""),
        QStringLiteral("("),
        QStringLiteral(")"),
        QStringLiteral("["),
        QStringLiteral("]"),
        QStringLiteral(","),
        QStringLiteral("+"),
        QStringLiteral("-"),
        QStringLiteral("*"),
        QStringLiteral("/"),
        QStringLiteral(" div "),
        QStringLiteral(" and "),
        QStringLiteral(" not "),
        QStringLiteral("="),
        QStringLiteral("<>"),
        QStringLiteral("IIF("),
        QStringLiteral("SUM("),
        QStringLiteral("COUNT("),
        QStringLiteral("Page#"),
        QStringLiteral("#"),
        QStringLiteral(" #n0.00"),
        QStringLiteral("Format('%d',"),
        QStringLiteral("x"),
        QStringLiteral("boom"),
        QStringLiteral("$"),
        QStringLiteral("1e"),
        QStringLiteral("#13"),
        QStringLiteral(" "),
        QStringLiteral("汉"),
    };
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1);
    std::uniform_int_distribution<int> length(0, 14);
    AnythingContext ctx;
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int n = length(random);
        for (int k = 0; k < n; ++k)
            text += pieces[pick(random)];
        try {
            const Expression e = Expression::parse(text);
            ++parsed;
            try {
                e.evaluate(ctx);
            } catch (const qrx::Error&) {
            }
        } catch (const qrx::Error&) {
        }
        EXPECT_NO_THROW(ExpandMemoText(QStringLiteral("[") + text + QStringLiteral("]"), ctx));
    }
    EXPECT_GT(parsed, 50);
}

} // namespace
