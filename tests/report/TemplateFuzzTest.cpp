// Randomised inputs for the template reader and the expression parser: seeded and deterministic, a few seconds in
// CI. Nothing may crash, hang or throw past the reader; the engine must prepare whatever was read.
// A longer run: QRX_FUZZ_ROUNDS=200000 build/tests/report/report_tests --gtest_filter='TemplateFuzz.*'
// (QRX_FUZZ_SEED picks another seed).

#include "ExprTestContext.h"
#include "HostileInput.h"
#include "platform/Error.h"
#include "report/ReportLimits.h"
#include "report/TfrxReport.h"

#include <gtest/gtest.h>

#include <random>

using namespace qrx::report;
using qrx::report::testing::withinBound;

namespace {

int rounds(int ciRounds) {
    const int asked = qEnvironmentVariableIntValue("QRX_FUZZ_ROUNDS");
    return asked > 0 ? asked : ciRounds;
}

unsigned seed(unsigned fallback) {
    bool ok = false;
    const unsigned asked = qEnvironmentVariable("QRX_FUZZ_SEED").toUInt(&ok);
    return ok ? asked : fallback;
}

class Random {
public:
    explicit Random(unsigned seed) : m_engine(seed) {}
    int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_engine); }
    template <class T, size_t N> const T& oneOf(const T (&items)[N]) { return items[size_t(below(int(N)))]; }

private:
    std::mt19937 m_engine;
};

// A random expression from the memo grammar, with now and then a token out of place.
QString randomExpression(Random& r, int depth = 0) {
    static const char* const atoms[] = {
        "1", "2.5", "$FF", "'x'", "#13", "True", "Null", "<V>", "\"V\"", "Page#", "Line#", "Date", "DS.\"f\"",
        "<DS.\"f\">", "1E308", "-0", "''''", "9223372036854775807",
        // formats asking for gigabytes
        "Format('%2000000000d',[1])", "Format('%.2000000000d',[1])", "Format('%.1500000000f',[1.5])",
        "Format('%*s',[2000000000,'x'])", "Format('%1000s%1000s',['x','y'])"};
    static const char* const operators[] = {"+",     "-", "*",  "/", " div ", " mod ", " and ", " or ",
                                            " xor ", "=", "<>", "<", ">",     "<=",    ">="};
    static const char* const functions[] = {"IIF",   "FormatFloat", "Copy",  "Length",  "Pos",      "Trim",
                                            "Round", "StrToInt",    "Abs",   "SUM",     "COUNT",    "FormatDateTime",
                                            "Frac",  "IntToStr",    "Twice", "Unknown", "DateToStr"};
    static const char* const junk[] = {"(", ")", "[", "]", ",", "'", "\"", "<", ">", "#", ".", "", " "};
    if (r.below(40) == 0)
        return QString::fromLatin1(r.oneOf(junk));
    const int pick = depth > 6 ? 0 : r.below(6);
    switch (pick) {
    case 1:
        return randomExpression(r, depth + 1) + QString::fromLatin1(r.oneOf(operators)) +
               randomExpression(r, depth + 1);
    case 2:
        return QLatin1Char('(') + randomExpression(r, depth + 1) + QLatin1Char(')');
    case 3:
        return (r.below(2) ? QStringLiteral("-") : QStringLiteral("not ")) + randomExpression(r, depth + 1);
    case 4: {
        QString call = QString::fromLatin1(r.oneOf(functions)) + QLatin1Char('(');
        for (int i = 0, n = r.below(4); i < n; ++i)
            call += (i ? QStringLiteral(", ") : QString()) + randomExpression(r, depth + 1);
        return call + QLatin1Char(')');
    }
    case 5:
        return QLatin1Char('[') + randomExpression(r, depth + 1) + QLatin1Char(']');
    default:
        return QString::fromLatin1(r.oneOf(atoms));
    }
}

QByteArray xmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// A template from the pieces the reader knows, some of them broken.
QByteArray randomTemplate(Random& r) {
    static const char* const bands[] = {"TfrxReportTitle", "TfrxPageHeader",    "TfrxMasterData", "TfrxDetailData",
                                        "TfrxGroupHeader", "TfrxGroupFooter",   "TfrxChild",      "TfrxFooter",
                                        "TfrxPageFooter",  "TfrxReportSummary", "TfrxOverlay"};
    static const char* const views[] = {"TfrxMemoView",    "TfrxLineView",     "TfrxShapeView", "TfrxBarCodeView",
                                        "TfrxPictureView", "TfrxCheckBoxView", "TfrxRichView",  "TfrxSubreport",
                                        "TfrxCrossView",   "TfrxSysMemoView"};
    static const char* const properties[] = {"Left",
                                             "Top",
                                             "Width",
                                             "Height",
                                             "Child",
                                             "RowCount",
                                             "Columns",
                                             "StartNewPage",
                                             "AllowSplit",
                                             "Stretched",
                                             "KeepChild",
                                             "PrintChildIfInvisible",
                                             "Visible",
                                             "Condition",
                                             "Filter",
                                             "Align",
                                             "StretchMode",
                                             "AutoWidth",
                                             "Clipped",
                                             "Rotation",
                                             "Frame.Typ",
                                             "Font.Height",
                                             "DisplayFormat.Kind",
                                             "Page",
                                             "Expression",
                                             "DataSetName",
                                             "DataField",
                                             "KeepTogether",
                                             "ColumnWidth",
                                             "PrintOnParent",
                                             "DisplayFormat.FormatStr"};
    static const char* const values[] = {"0",
                                         "1",
                                         "-1",
                                         "20",
                                         "1E300",
                                         "NaN",
                                         "True",
                                         "False",
                                         "B1",
                                         "P1",
                                         "M1",
                                         "300",
                                         "4000",
                                         "baLeft",
                                         "baClient",
                                         "smMaxHeight",
                                         "V",
                                         "frxDBDataset1",
                                         "f",
                                         "",
                                         "&#0;",
                                         "&amp;",
                                         "abc&lt;",
                                         "%2000000000d",
                                         "%.1500000000f",
                                         "%.2000000000d",
                                         "%99999999999n"};
    auto attributes = [&] {
        QByteArray out;
        for (int i = 0, n = r.below(6); i < n; ++i) {
            const QByteArray value = r.below(4) == 0 ? xmlEscaped(randomExpression(r)) : QByteArray(r.oneOf(values));
            out += QByteArray(" ") + r.oneOf(properties) + "=\"" + value + "\"";
        }
        return out;
    };
    QByteArray body;
    for (int b = 0, bandCount = 1 + r.below(5); b < bandCount; ++b) {
        const QByteArray band = r.oneOf(bands);
        body += "<" + band + " Name=\"B" + QByteArray::number(b) + "\" Top=\"" + QByteArray::number(b * 40) +
                "\" Height=\"30\"" + attributes() + ">";
        for (int v = 0, viewCount = r.below(4); v < viewCount; ++v) {
            const QByteArray view = r.oneOf(views);
            body += "<" + view + " Name=\"M" + QByteArray::number(v) + "\" Text=\"[" + xmlEscaped(randomExpression(r)) +
                    "]\"" + attributes() + "/>";
        }
        body += "</" + band + ">";
    }
    QByteArray fr3 = qrx::report::testing::templateWithPage(body);
    // Now and then V is the top of a chain of variables, each twice the next: a text that doubles at every level.
    QByteArray variables;
    if (r.below(8) == 0) {
        const int levels = 1 + r.below(16);
        for (int k = 0; k < levels; ++k) {
            const QByteArray next = "&lt;W" + QByteArray::number(k + 1) + "&gt;";
            variables += "<item Name=\"" + (k == 0 ? QByteArray("V") : "W" + QByteArray::number(k)) + "\" Value=\"" +
                         next + "+" + next + "\"/>";
        }
        variables += "<item Name=\"W" + QByteArray::number(levels) + "\" Value=\"'" +
                     QByteArray(1 + r.below(60'000), 'x') + "'\"/>";
    } else {
        variables = "<item Name=\"V\" Value=\"" + xmlEscaped(randomExpression(r)) + "\"/>";
    }
    const QByteArray front =
        "<Variables>" + variables + "</Variables><TfrxReportPage Name=\"P1\"></TfrxReportPage><TfrxReportPage";
    fr3.replace("<TfrxReportPage", front);
    // Byte-level damage on some of them.
    for (int i = 0, n = r.below(3); i < n && !fr3.isEmpty(); ++i) {
        const qsizetype at = r.below(int(fr3.size()));
        switch (r.below(4)) {
        case 0:
            fr3.remove(at, 1 + r.below(20));
            break;
        case 1:
            fr3.insert(at, fr3.mid(r.below(int(fr3.size())), 1 + r.below(60)));
            break;
        case 2:
            fr3[at] = "<>/\"'&;=\xE4\xFF"[r.below(10)];
            break;
        default:
            fr3.truncate(at);
            break;
        }
    }
    return fr3;
}

} // namespace

TEST(TemplateFuzz, ExpressionParserAndEvaluatorSurviveRandomExpressions) {
    Random r(seed(20261214));
    test::ExprTestContext context;
    context.setField(QStringLiteral("DS"), QStringLiteral("f"), 3);
    context.variables.insert(QStringLiteral("v"), QStringLiteral("7"));
    int parsed = 0, rejected = 0, refused = 0;
    withinBound(std::chrono::seconds(600), "random expressions", [&] {
        for (int i = 0, n = rounds(20000); i < n; ++i) {
            const QString text = randomExpression(r);
            try {
                const Expression e = Expression::parse(text);
                ++parsed;
                try {
                    e.evaluate(context);
                } catch (const qrx::Error&) {
                } catch (const limits::LimitReached&) {
                    ++refused; // a bound on texts or formats: the engine refuses the template
                }
            } catch (const qrx::Error&) {
                ++rejected;
            }
        }
    });
    EXPECT_GT(parsed, 0);
    EXPECT_GT(rejected, 0);
    EXPECT_GT(refused, 0);
}

TEST(TemplateFuzz, ReaderAndEngineSurviveRandomTemplates) {
    Random r(seed(13));
    qrx::MemTable table(QStringLiteral("FDM_Print1"));
    table.open({{QStringLiteral("f"), qrx::FieldType::String}}, {{QStringLiteral("a")}, {QStringLiteral("b")}});
    TfrxDBDataset dataSet(QStringLiteral("frxDBDataset1"), &table);
    int loaded = 0, refused = 0;
    withinBound(std::chrono::seconds(600), "random templates", [&] {
        for (int i = 0, n = rounds(4000); i < n; ++i) {
            const QByteArray fr3 = randomTemplate(r);
            TfrxReport report;
            report.addDataSet(&dataSet);
            if (report.loadFromData(fr3))
                ++loaded;
            else
                ++refused;
            report.PrepareReport();
        }
    });
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}
