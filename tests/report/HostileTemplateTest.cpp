// Templates come from the server: hostile ones (generated here, never stored) end with a clear message within a
// bounded time, never a crash, a hang or an exception.

#include "HostileInput.h"
#include "report/ReportLimits.h"
#include "report/TfrxReport.h"
#include "report/render/PagePainter.h"

#include <QImage>
#include <QPainter>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qrx::report;
using qrx::report::testing::templateWithPage;
using qrx::report::testing::withinBound;
using ::testing::HasSubstr;

namespace {

constexpr std::chrono::seconds Bound{60};

QByteArray repeated(const QByteArray& part, int times) {
    QByteArray out;
    out.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

QByteArray memoWith(const QByteArray& text, const QByteArray& extra = {}) {
    return QByteArray("<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" ") + extra +
           QByteArray(" Text=\"") + text + QByteArray("\"/>");
}

QByteArray titleBand(const QByteArray& content, const QByteArray& extra = {}) {
    return QByteArray("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"40\" Width=\"718\" ") + extra + QByteArray(">") +
           content + QByteArray("</TfrxReportTitle>");
}

QString joined(const TfrxReport& report) {
    return report.messages().join(u'\n');
}

QStringList textsOf(const PreparedReport& prepared, const QString& objectName) {
    QStringList out;
    for (const PreparedPage& page : prepared.pages) {
        for (const PageItem& item : page.items) {
            if (auto* text = std::get_if<TextItem>(&item); text && text->objectName == objectName)
                out << text->text;
        }
    }
    return out;
}

void paintAll(const PreparedReport& prepared) {
    QImage image(200, 280, QImage::Format_RGB32);
    for (const PreparedPage& page : prepared.pages) {
        QPainter painter(&image);
        painter.scale(0.25, 0.25);
        paintPage(page, painter);
    }
}

// Variables v0..v(levels-1), each twice the next, the last a literal of `length` characters, shown in memo "M".
QByteArray doublingVariables(int levels, int length) {
    QByteArray variables = "<Variables>";
    for (int k = 0; k < levels; ++k) {
        const QByteArray next = "&lt;v" + QByteArray::number(k + 1) + "&gt;";
        variables += "<item Name=\"v" + QByteArray::number(k) + "\" Value=\"" + next + "+" + next + "\"/>";
    }
    variables += "<item Name=\"v" + QByteArray::number(levels) + "\" Value=\"'" + QByteArray(length, 'x') + "'\"/>";
    variables += "</Variables>";
    QByteArray fr3 = templateWithPage(titleBand(memoWith("[&lt;v0&gt;]")));
    fr3.replace("<TfrxReportPage", QByteArray(variables + "<TfrxReportPage"));
    return fr3;
}

} // namespace

// A long chain of operators is as deep as it is long; each must evaluate without one stack frame per term.
TEST(HostileTemplate, LongOperatorChainsEvaluate) {
    struct Case {
        const char* term;
        int count;
        const char* last;
        const char* expected;
    } cases[] = {
        {"1+", 20000, "1", "20001"},   {"1-", 20000, "1", "-19999"},        {"1*", 20000, "0", "0"},
        {"1 or ", 12000, "1", "1"},    {"True and ", 7000, "True", "True"}, {"(1)+", 15000, "1", "15001"},
        {"'a'+", 15000, "'b'", "aaa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const QByteArray text = repeated(c.term, c.count) + c.last;
        TfrxReport report;
        withinBound(Bound, c.term, [&] {
            ASSERT_TRUE(report.loadFromData(templateWithPage(titleBand(memoWith("[" + text + "]")))));
            ASSERT_TRUE(report.PrepareReport()) << joined(report).toStdString();
        });
        const QStringList texts = textsOf(report.PreparedPages(), QStringLiteral("M"));
        ASSERT_EQ(texts.size(), 1) << joined(report).toStdString();
        EXPECT_TRUE(texts.front().startsWith(QLatin1String(c.expected))) << texts.front().left(40).toStdString();
    }
}

TEST(HostileTemplate, OverlongOrDeepExpressionIsAnErrorText) {
    const QByteArray overlong = "[" + repeated("1+", limits::MaxExpressionLength / 2) + "1]";
    const QByteArray deep = "[" + repeated("(", 10000) + "1" + repeated(")", 10000) + "]";
    const QByteArray unary = "[" + repeated("-", 10000) + "1]";
    const QByteArray calls = "[" + repeated("Abs(", 10000) + "1" + repeated(")", 10000) + "]";
    struct Case {
        QByteArray text;
        const char* message;
    } cases[] = {{overlong, "Expression too long"},
                 {deep, "Expression too deeply nested"},
                 {unary, "Expression too deeply nested"},
                 {calls, "Expression too deeply nested"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TfrxReport report;
        withinBound(Bound, c.message, [&] {
            ASSERT_TRUE(report.loadFromData(templateWithPage(titleBand(memoWith(c.text)))));
            ASSERT_TRUE(report.PrepareReport());
        });
        EXPECT_THAT(joined(report).right(200).toStdString(), HasSubstr(c.message));
    }
}

// Variables that refer to each other, each as deep as allowed, stay within the stack.
TEST(HostileTemplate, DeepVariablesReferringToEachOther) {
    QByteArray variables = "<Variables>";
    for (int i = 0; i < 20; ++i) {
        const QByteArray next = "&lt;V" + QByteArray::number((i + 1) % 20) + "&gt;";
        variables += "<item Name=\"V" + QByteArray::number(i) + "\" Value=\"" + repeated("(", 190) + next +
                     repeated(")", 190) + "\"/>";
    }
    variables += "</Variables>";
    QByteArray fr3 = templateWithPage(titleBand(memoWith("[&lt;V0&gt;]")));
    fr3.replace("<TfrxReportPage", QByteArray(variables + "<TfrxReportPage"));
    TfrxReport report;
    withinBound(Bound, "variables", [&] {
        ASSERT_TRUE(report.loadFromData(fr3)) << joined(report).toStdString();
        ASSERT_TRUE(report.PrepareReport());
    });
    EXPECT_THAT(joined(report).toStdString(), HasSubstr("refers to itself"));
}

TEST(HostileTemplate, ChildBandsNamingEachOtherPrintOnce) {
    struct Case {
        const char* name;
        QByteArray bands;
    } cases[] = {
        {"two children", titleBand(memoWith("title"), "Child=\"A\"") +
                             "<TfrxChild Name=\"A\" Top=\"50\" Height=\"20\" Width=\"718\" Child=\"B\">" +
                             memoWith("a") +
                             "</TfrxChild><TfrxChild Name=\"B\" Top=\"80\" Height=\"20\" Width=\"718\" Child=\"A\">" +
                             memoWith("b") + "</TfrxChild>"},
        {"invisible children",
         titleBand(memoWith("title"), "Child=\"A\"") +
             "<TfrxChild Name=\"A\" Top=\"50\" Height=\"20\" Width=\"718\" Child=\"B\" Visible=\"False\" "
             "PrintChildIfInvisible=\"True\"/><TfrxChild Name=\"B\" Top=\"80\" Height=\"20\" Width=\"718\" "
             "Child=\"A\" Visible=\"False\" PrintChildIfInvisible=\"True\"/>"},
        {"multi-column data band",
         QByteArray("<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"20\" Width=\"718\" RowCount=\"3\" Columns=\"2\" "
                    "Child=\"A\">") +
             memoWith("d") +
             "</TfrxMasterData><TfrxChild Name=\"A\" Top=\"50\" Height=\"20\" Width=\"718\" "
             "Child=\"D\">" +
             memoWith("a") + "</TfrxChild>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrxReport report;
        withinBound(Bound, c.name, [&] {
            ASSERT_TRUE(report.loadFromData(templateWithPage(c.bands))) << joined(report).toStdString();
            ASSERT_TRUE(report.PrepareReport());
        });
        EXPECT_EQ(report.PreparedPages().pages.size(), 1u);
        EXPECT_THAT(joined(report).toStdString(), HasSubstr("child bands form a loop"));
    }
}

// Bands printed while a page opens (headers, titles, what they hold) must not open another page: a header taller
// than the page would otherwise open pages without end.
TEST(HostileTemplate, BandsThatOpenAPageNeverBreakIt) {
    const QByteArray tall = "<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"2000\" Text=\"x\"/>";
    const QByteArray header = "<TfrxPageHeader Name=\"H\" Top=\"0\" Height=\"2000\" Width=\"718\" ";
    const QByteArray rows = "<TfrxMasterData Name=\"D\" Top=\"3000\" Height=\"20\" Width=\"718\" RowCount=\"3\">" +
                            memoWith("[Line#]") + "</TfrxMasterData>";
    struct Case {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"split header", header + "AllowSplit=\"True\">" + tall + "</TfrxPageHeader>" + rows},
        {"title below the header", header.left(header.indexOf("Height")) + "Height=\"500\" Width=\"718\">" +
                                       memoWith("h") + "</TfrxPageHeader>" +
                                       titleBand(tall, "Height=\"2000\" AllowSplit=\"True\"") + rows},
        {"subreport in the header",
         header + "Height=\"30\"><TfrxSubreport Name=\"S\" Page=\"P2\" Width=\"100\" Height=\"20\"/></TfrxPageHeader>" +
             rows +
             "</TfrxReportPage><TfrxReportPage Name=\"P2\"><TfrxMasterData Name=\"E\" Top=\"0\" "
             "Height=\"400\" Width=\"718\" RowCount=\"10\">" +
             memoWith("[Line#]") + "</TfrxMasterData>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrxReport report;
        withinBound(Bound, c.name, [&] {
            ASSERT_TRUE(report.loadFromData(templateWithPage(c.body))) << joined(report).toStdString();
            report.PrepareReport();
        });
        EXPECT_LE(report.PreparedPages().pages.size(), 10u) << joined(report).toStdString();
    }
}

TEST(HostileTemplate, DeeplyNestedElementsAreRefused) {
    const int depth = 200000;
    struct Case {
        const char* name;
        QByteArray open, close;
    } cases[] = {
        {"objects", "<TfrxMemoView Name=\"M\">", "</TfrxMemoView>"},
        {"other elements", "<a>", "</a>"},
        {"unclosed", "<TfrxMemoView>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = titleBand(repeated(c.open, depth) + repeated(c.close, depth));
        TfrxReport report;
        bool loaded = true;
        withinBound(Bound, c.name, [&] {
            loaded = report.loadFromData(templateWithPage(body));
            report.PrepareReport();
        });
        EXPECT_FALSE(loaded);
        EXPECT_THAT(
            joined(report).toStdString(),
            HasSubstr(QStringLiteral("nested deeper than %1 levels").arg(limits::MaxTemplateNesting).toStdString()));
    }
}

// Every object on one line: reading stays linear in the length of the line.
TEST(HostileTemplate, LongLinesReadInLinearTime) {
    QByteArray objects;
    for (int i = 0; i < 40000; ++i)
        objects += "<TfrxMemoView Name=\"M" + QByteArray::number(i) +
                   "\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\" Text=\"x &amp; y\"/>";
    TfrxReport report;
    withinBound(Bound, "one line", [&] { EXPECT_TRUE(report.loadFromData(templateWithPage(titleBand(objects)))); });
    EXPECT_NE(report.FindObject(QStringLiteral("M39999")), nullptr);

    // One element with many attributes and no "<" after it; one value with many "&" and no ";".
    const QByteArray inputs[] = {"<TfrxReport " + repeated("a=\"x\" ", 200000),
                                 "<TfrxReport a=\"" + QByteArray(1 << 20, '&') + "\"/>"};
    for (const QByteArray& input : inputs) {
        TfrxReport other;
        withinBound(Bound, "attributes", [&] { other.loadFromData(input); });
    }
}

// A huge value in a small clipped box costs what the box shows, not what the value holds.
TEST(HostileTemplate, HugeTextInAClippedBoxIsDrawnQuickly) {
    const QByteArray huge(1 << 20, 'W');
    for (const QByteArray& extra : {QByteArray("Clipped=\"True\""), QByteArray("Clipped=\"True\" WordWrap=\"False\""),
                                    QByteArray("Clipped=\"True\" VAlign=\"vaBottom\"")}) {
        SCOPED_TRACE(extra.toStdString());
        TfrxReport report;
        withinBound(Bound, "huge text", [&] {
            ASSERT_TRUE(report.loadFromData(templateWithPage(titleBand(memoWith(huge, extra)))));
            ASSERT_TRUE(report.PrepareReport());
            paintAll(report.PreparedPages());
        });
    }
}

// Past a bound nothing is printed, and the messages name the bound.
TEST(HostileTemplate, TemplatesPastABoundPrintNothing) {
    struct Case {
        const char* name;
        QByteArray fr3;
        QString message;
    } cases[] = {
        {"bytes", templateWithPage(titleBand(memoWith(QByteArray(limits::MaxTemplateBytes, 'x')))),
         QStringLiteral("larger than %1 MB").arg(limits::MaxTemplateBytes / (1024 * 1024))},
        {"elements", templateWithPage(titleBand(repeated("<a/>", limits::MaxTemplateNodes + 1))),
         QStringLiteral("more than %1 elements and attributes").arg(limits::MaxTemplateNodes)},
        {"row count",
         templateWithPage("<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"20\" Width=\"718\" RowCount=\"2000000000\">" +
                          memoWith("[Line#]") + "</TfrxMasterData>"),
         QStringLiteral("more than %1 rows").arg(limits::MaxBandRows)},
        {"empty rows",
         templateWithPage("<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"0\" Width=\"718\" RowCount=\"100000\"/>"
                          "<TfrxDetailData Name=\"E\" Top=\"30\" Height=\"0\" Width=\"718\" RowCount=\"100000\"/>"),
         QStringLiteral("the report is not prepared: it takes more than %1 steps").arg(limits::MaxPrepareSteps)},
        {"pages",
         templateWithPage("<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"20\" Width=\"718\" RowCount=\"20000\" "
                          "StartNewPage=\"True\">" +
                          memoWith("[Line#]") + "</TfrxMasterData>"),
         QStringLiteral("more than %1 pages").arg(limits::MaxPreparedPages)},
        {"items",
         templateWithPage("<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"0\" Width=\"718\" RowCount=\"100000\">" +
                          repeated(memoWith("x"), 20) + "</TfrxMasterData>"),
         QStringLiteral("more than %1 objects").arg(limits::MaxPreparedItems)},
        {"display format width",
         templateWithPage(
             titleBand(memoWith("[1]", "DisplayFormat.FormatStr=\"%2000000000d\" DisplayFormat.Kind=\"fkNumeric\""))),
         QStringLiteral("asks for a width of more than %1").arg(limits::MaxFormatWidth)},
        {"format precision", templateWithPage(titleBand(memoWith("[Format('%.2000000000d',[1])]"))),
         QStringLiteral("asks for a precision of more than %1").arg(limits::MaxFormatPrecision)},
        {"float precision",
         templateWithPage(titleBand(
             memoWith("[1.5]", "DisplayFormat.FormatStr=\"%.1500000000f\" DisplayFormat.Kind=\"fkNumeric\""))),
         QStringLiteral("asks for a precision of more than %1").arg(limits::MaxFormatPrecision)},
        {"width past the digits an int holds", templateWithPage(titleBand(memoWith("[Format('%99999999999s',['x'])]"))),
         QStringLiteral("asks for a width of more than %1").arg(limits::MaxFormatWidth)},
        {"width from the arguments", templateWithPage(titleBand(memoWith("[Format('%*d',[2000000000, 1])]"))),
         QStringLiteral("asks for a width of more than %1").arg(limits::MaxFormatWidth)},
        {"variables doubling each other", doublingVariables(16, 60'000),
         QStringLiteral("M: an expression makes a text of more than %1 characters").arg(limits::MaxTextLength)},
        {"a format of many wide specifiers",
         templateWithPage(
             titleBand(memoWith("[Format('" + repeated("%1000s", 2'000) + "',[" + repeated("'x',", 1'999) + "'x'])]"))),
         QStringLiteral("more than %1 characters").arg(limits::MaxTextLength)},
        {"a memo of many wide expressions",
         templateWithPage(titleBand(memoWith(repeated("[Format('%1000s',['x'])]", 2'000)))),
         QStringLiteral("more than %1 characters").arg(limits::MaxTextLength)},
        {"wide texts on every row",
         templateWithPage("<TfrxMasterData Name=\"D\" Top=\"0\" Height=\"0\" Width=\"718\" RowCount=\"100000\">" +
                          memoWith("[Format('%1000d',[Line#])]") + "</TfrxMasterData>"),
         QStringLiteral("more than %1 characters of text").arg(limits::MaxPreparedText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrxReport report;
        bool prepared = true;
        withinBound(Bound, c.name, [&] {
            report.loadFromData(c.fr3);
            prepared = report.PrepareReport();
        });
        EXPECT_FALSE(prepared);
        EXPECT_TRUE(report.PreparedPages().pages.empty());
        EXPECT_THAT(joined(report).toStdString(), HasSubstr(c.message.toStdString()));
    }
}

TEST(HostileTemplate, PaperOfNoSizeIsNotPrinted) {
    for (const QByteArray& paper : {QByteArray("PaperWidth=\"0\""), QByteArray("PaperHeight=\"-297\""),
                                    QByteArray("PaperWidth=\"1E300\""), QByteArray("PaperHeight=\"NaN\"")}) {
        SCOPED_TRACE(paper.toStdString());
        QByteArray fr3 = templateWithPage(titleBand(memoWith("x")));
        fr3.replace("PaperWidth=\"210\" PaperHeight=\"297\"", paper);
        TfrxReport report;
        ASSERT_TRUE(report.loadFromData(fr3));
        EXPECT_FALSE(report.PrepareReport());
        EXPECT_THAT(joined(report).toStdString(), HasSubstr("paper size"));
    }
}
