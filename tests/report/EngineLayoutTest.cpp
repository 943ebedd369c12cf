// Band layout beyond one band per row: subreports, multi-column data bands, bands kept together and split bands.
// Small templates over a memory table; the prepared items are inspected, not pixels.

#include "report/ReportLimits.h"
#include "report/TfrxReport.h"
#include "report/engine/TextMeasure.h"
#include "report/render/FontSubstitution.h"
#include "report/render/PagePainter.h"

#include <QFontInfo>
#include <gtest/gtest.h>

using namespace qrx::report;

namespace {

const double Left = 10 * UnitsPerMm;
const double Top = 10 * UnitsPerMm;

QByteArray reportPage(const char* name, const QByteArray& body, const QByteArray& attributes = {}) {
    return QByteArray("<TfrxReportPage Name=\"") + name +
           QByteArray("\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" "
                      "TopMargin=\"10\" BottomMargin=\"10\" ") +
           attributes + QByteArray(">") + body + QByteArray("</TfrxReportPage>");
}

QByteArray report(const QByteArray& pages) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\">") + pages +
           QByteArray("</TfrxReport>");
}

QByteArray object(const char* cls, const char* name, const QByteArray& attributes) {
    return QByteArray("<") + cls + QByteArray(" Name=\"") + name + QByteArray("\" ") + attributes + QByteArray("/>");
}

QByteArray text(const char* name, const QByteArray& value, const QByteArray& extra = {}) {
    return object("TfrxMemoView", name,
                  QByteArray("Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" ") + extra + QByteArray(" Text=\"") +
                      value + QByteArray("\""));
}

QByteArray band(const char* cls, const char* name, double top, double height, const QByteArray& content,
                const QByteArray& extra = {}) {
    return QByteArray("<") + cls + QByteArray(" Name=\"") + name + QByteArray("\" Left=\"0\" Top=\"") +
           QByteArray::number(top) + QByteArray("\" Height=\"") + QByteArray::number(height) +
           QByteArray("\" Width=\"718.1107\" ") + extra + QByteArray(">") + content + QByteArray("</") + cls +
           QByteArray(">");
}

const QByteArray RowText = "[frxDBDataset1.&#34;name&#34;]";
const QByteArray OverData = "DataSetName=\"frxDBDataset1\"";

struct Placed {
    int page;
    QRectF rect;
    QString text;
};

std::vector<Placed> itemsOf(const PreparedReport& r, const QString& objectName) {
    std::vector<Placed> out;
    for (size_t p = 0; p < r.pages.size(); ++p) {
        for (const PageItem& item : r.pages[p].items) {
            if (auto* t = std::get_if<TextItem>(&item); t && t->objectName == objectName)
                out.push_back({int(p), t->rect, t->text});
        }
    }
    return out;
}

struct Rows {
    qrx::MemTable table{QStringLiteral("FDM_Print1")};
    TfrxDBDataset dataSet{QStringLiteral("frxDBDataset1"), &table};
    TfrxReport engine;

    explicit Rows(int rows, const QString& prefix = QStringLiteral("item ")) {
        std::vector<qrx::MemTable::Row> data;
        for (int i = 1; i <= rows; ++i)
            data.push_back({QVariant(prefix + QString::number(i))});
        table.open({{QStringLiteral("name"), qrx::FieldType::String}}, std::move(data));
        engine.addDataSet(&dataSet);
    }

    const PreparedReport& prepare(const QByteArray& fr3) {
        EXPECT_TRUE(engine.loadFromData(fr3)) << engine.messages().join(u'\n').toStdString();
        EXPECT_TRUE(engine.PrepareReport());
        return engine.PreparedPages();
    }
};

} // namespace

TEST(EngineLayout, SubreportPrintsItsPageInsideTheBand) {
    for (const char* onParent : {"False", "True"}) {
        SCOPED_TRACE(onParent);
        Rows rows(3);
        const QByteArray sub = object("TfrxSubreport", "Sub1",
                                      QByteArray("Left=\"100\" Top=\"20\" Width=\"200\" Height=\"20\" Page=\"Page2\" "
                                                 "PrintOnParent=\"") +
                                          onParent + QByteArray("\""));
        const PreparedReport& r = rows.prepare(
            report(reportPage("Page1", band("TfrxReportTitle", "Title1", 10, 40, text("Head", "Head") + sub) +
                                           band("TfrxReportSummary", "Summary1", 100, 20, text("End", "End"))) +
                   reportPage("Page2", band("TfrxPageHeader", "SubHeader", 5, 20, text("SubHead", "not here")) +
                                           band("TfrxMasterData", "SubData", 30, 20, text("Row", RowText), OverData))));
        ASSERT_EQ(r.pages.size(), 1u); // the subreport's page is not a page of its own
        const std::vector<Placed> row = itemsOf(r, "Row");
        ASSERT_EQ(row.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(row[size_t(i)].text, QStringLiteral("item %1").arg(i + 1));
            EXPECT_NEAR(row[size_t(i)].rect.left(), Left + 100, 0.01);
            EXPECT_NEAR(row[size_t(i)].rect.top(), Top + 20 + 20 * i, 0.01);
        }
        EXPECT_TRUE(itemsOf(r, "SubHead").empty());
        // The title grows to hold the subreport: the summary starts below its last row.
        ASSERT_EQ(itemsOf(r, "End").size(), 1u);
        EXPECT_NEAR(itemsOf(r, "End")[0].rect.top(), Top + 80, 0.01);
        EXPECT_TRUE(rows.engine.messages().filter(u"subreport", Qt::CaseInsensitive).isEmpty())
            << rows.engine.messages().join(u'\n').toStdString();
    }
}

TEST(EngineLayout, SubreportRowsBreakPagesUnlessPrintedOnTheParent) {
    // 60 rows of 20 units do not fit one page. As bands of their own they run on to a second page; on the parent
    // band they stay one band, which is cut at the page bottom (through the 53rd row).
    struct Case {
        const char* onParent;
        size_t pages;
        size_t rowsOnFirstPage;
    };
    for (const Case& c : {Case{"False", 2, 52}, Case{"True", 1, 53}}) {
        SCOPED_TRACE(c.onParent);
        Rows rows(60);
        const PreparedReport& r = rows.prepare(
            report(reportPage("Page1", band("TfrxMasterData", "Main", 10, 20,
                                            object("TfrxSubreport", "Sub1",
                                                   QByteArray("Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" "
                                                              "Page=\"Page2\" PrintOnParent=\"") +
                                                       c.onParent + QByteArray("\"")),
                                            "RowCount=\"1\"")) +
                   reportPage("Page2", band("TfrxMasterData", "SubData", 30, 20, text("Row", RowText), OverData))));
        ASSERT_EQ(r.pages.size(), c.pages);
        size_t first = 0;
        for (const Placed& p : itemsOf(r, "Row"))
            first += p.page == 0 ? 1 : 0;
        EXPECT_EQ(first, c.rowsOnFirstPage);
        if (c.pages == 2) {
            EXPECT_EQ(itemsOf(r, "Row").size(), 60u);
        }
    }
}

TEST(EngineLayout, MissingSubreportPageIsReported) {
    Rows rows(1);
    const PreparedReport& r = rows.prepare(report(reportPage(
        "Page1",
        band("TfrxReportTitle", "Title1", 10, 40,
             text("Head", "Head") + object("TfrxSubreport", "Sub1",
                                           "Left=\"0\" Top=\"20\" Width=\"20\" Height=\"20\" Page=\"Nowhere\"")))));
    EXPECT_EQ(itemsOf(r, "Head").size(), 1u);
    EXPECT_FALSE(rows.engine.messages().filter(u"Nowhere").isEmpty());
}

// Subreports within subreports stop at a depth, said as a depth; a page that comes back round is a loop.
TEST(EngineLayout, NestedSubreportsStopAtADepthAndLoopsAreNamedSo) {
    auto chain = [](int pages, int loopBackTo) {
        QByteArray out;
        for (int p = 1; p <= pages; ++p) {
            const int next = p < pages ? p + 1 : loopBackTo;
            const QByteArray n = QByteArray::number(p);
            QByteArray content = text("Here", "P" + n);
            if (next > 0) {
                const QByteArray sub = "Sub" + n;
                content += object("TfrxSubreport", sub.constData(),
                                  "Left=\"0\" Top=\"20\" Width=\"20\" Height=\"20\" Page=\"Page" +
                                      QByteArray::number(next) + "\"");
            }
            const QByteArray page = "Page" + n, title = "Title" + n;
            out += reportPage(page.constData(), band("TfrxReportTitle", title.constData(), 10, 40, content));
        }
        return report(out);
    };
    const struct {
        const char* what;
        int pages;
        int loopBackTo;
        const char* message;
        const char* notSaid;
        size_t printed;
    } cases[] = {
        {"deeper than the bound", limits::MaxSubreportDepth + 3, 0, "nested more than 8 deep", "contains itself",
         size_t(limits::MaxSubreportDepth) + 1},
        {"as deep as the bound", limits::MaxSubreportDepth + 1, 0, nullptr, "nested",
         size_t(limits::MaxSubreportDepth) + 1},
        {"a loop of two subreport pages", 3, 2, "Sub3: the subreport's page Page2 contains itself", "nested", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows(1);
        const PreparedReport& r = rows.prepare(chain(c.pages, c.loopBackTo));
        const QString messages = rows.engine.messages().join(u'\n');
        EXPECT_EQ(itemsOf(r, "Here").size(), c.printed) << messages.toStdString();
        if (c.message) {
            EXPECT_TRUE(messages.contains(QLatin1String(c.message))) << messages.toStdString();
        }
        EXPECT_FALSE(messages.contains(QLatin1String(c.notSaid))) << messages.toStdString();
    }
}

// An endless page grows with its rows up to the largest paper, and the rows after that go on to another page.
TEST(EngineLayout, EndlessPagesStayWithinTheLargestPaper) {
    Rows rows(3000);
    const PreparedReport& r = rows.prepare(report(reportPage(
        "Page1", band("TfrxMasterData", "Data1", 10, 100, text("Row", RowText), OverData), "EndlessHeight=\"True\"")));
    ASSERT_GE(r.pages.size(), 2u); // 300,000 units are 79 m of paper
    for (const PreparedPage& page : r.pages)
        EXPECT_LE(page.paperSize.height(), limits::MaxPaperMm * UnitsPerMm + 0.01);
    const std::vector<Placed> row = itemsOf(r, "Row");
    ASSERT_EQ(row.size(), 3000u);
    EXPECT_EQ(row.back().text, QStringLiteral("item 3000"));
    EXPECT_TRUE(rows.engine.messages().isEmpty()) << rows.engine.messages().join(u'\n').toStdString();
}

TEST(EngineLayout, MultiColumnDataBandFillsAcrossThenDown) {
    Rows rows(7);
    const PreparedReport& r = rows.prepare(
        report(reportPage("Page1", band("TfrxHeader", "Header1", 5, 30, text("Cols", "Name")) +
                                       band("TfrxMasterData", "Data1", 40, 20, text("Row", RowText),
                                            OverData + " Columns=\"3\" ColumnWidth=\"200\" ColumnGap=\"10\"") +
                                       band("TfrxFooter", "Footer1", 70, 20, text("Foot", "end")))));
    const std::vector<Placed> row = itemsOf(r, "Row");
    ASSERT_EQ(row.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(row[size_t(i)].text, QStringLiteral("item %1").arg(i + 1));
        EXPECT_NEAR(row[size_t(i)].rect.left(), Left + (i % 3) * 210, 0.01) << i;
        EXPECT_NEAR(row[size_t(i)].rect.top(), Top + 30 + (i / 3) * 20, 0.01) << i;
    }
    ASSERT_EQ(itemsOf(r, "Foot").size(), 1u);
    EXPECT_NEAR(itemsOf(r, "Foot")[0].rect.top(), Top + 30 + 3 * 20, 0.01); // below the third, partly filled line
    EXPECT_TRUE(rows.engine.messages().filter(u"columns").isEmpty());
}

TEST(EngineLayout, KeepTogetherMovesTheRowWithItsChildToTheNextPage) {
    // 80 mm of printable height hold 302 units: row 2's band fits at 200, its 100-unit child does not.
    struct Case {
        const char* keep;
        std::vector<std::pair<int, double>> rows;     // page and top of each row's band
        std::vector<std::pair<int, double>> children; // the same for the child band
    };
    const std::vector<Case> cases = {
        {"False", {{0, 0}, {0, 200}}, {{0, 100}, {1, 0}}},
        {"True", {{0, 0}, {1, 0}}, {{0, 100}, {1, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        Rows rows(2);
        const PreparedReport& r = rows.prepare(
            report(QByteArray("<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"100\" LeftMargin=\"10\" "
                              "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">") +
                   band("TfrxMasterData", "Data1", 10, 100, text("Row", RowText),
                        OverData + " Child=\"Child1\" KeepTogether=\"" + c.keep + "\"") +
                   band("TfrxChild", "Child1", 200, 100, text("More", "more")) + QByteArray("</TfrxReportPage>")));
        ASSERT_EQ(r.pages.size(), 2u);
        auto check = [&](const char* name, const std::vector<std::pair<int, double>>& expected) {
            const std::vector<Placed> got = itemsOf(r, name);
            ASSERT_EQ(got.size(), expected.size()) << name;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].page, expected[i].first) << name << i;
                EXPECT_NEAR(got[i].rect.top(), Top + expected[i].second, 0.01) << name << i;
            }
        };
        check("Row", c.rows);
        check("More", c.children);
    }
}

TEST(EngineLayout, GroupKeptTogetherStartsOnTheNextPageWhenItDoesNotFit) {
    // 50-unit rows: group A takes 260 units of a 302-unit page, group B's first row would not fit below its header.
    Rows rows(10);
    std::vector<qrx::MemTable::Row> data;
    for (const char* name : {"a1", "a2", "a3", "a4", "a5", "b1", "b2"})
        data.push_back({QVariant(QString::fromLatin1(name)), QVariant(QString(QChar(name[0]).toUpper()))});
    rows.table.open(
        {{QStringLiteral("name"), qrx::FieldType::String}, {QStringLiteral("kind"), qrx::FieldType::String}},
        std::move(data));
    const PreparedReport& r = rows.prepare(report(
        QByteArray("<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"100\" LeftMargin=\"10\" "
                   "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">") +
        band("TfrxGroupHeader", "Group1", 5, 10, text("Kind", "[frxDBDataset1.&#34;kind&#34;]"),
             "Condition=\"frxDBDataset1.&#34;kind&#34;\" KeepTogether=\"True\"") +
        band("TfrxMasterData", "Data1", 20, 50, text("Row", RowText), OverData) + QByteArray("</TfrxReportPage>")));
    ASSERT_EQ(r.pages.size(), 2u);
    const std::vector<Placed> kind = itemsOf(r, "Kind");
    ASSERT_EQ(kind.size(), 2u);
    EXPECT_EQ(kind[1].page, 1);
    EXPECT_NEAR(kind[1].rect.top(), Top, 0.01);
    for (const Placed& p : itemsOf(r, "Row"))
        EXPECT_EQ(p.page, p.text.startsWith(u'b') ? 1 : 0) << p.text.toStdString();
}

TEST(EngineLayout, StretchedBandTallerThanTheSpaceLeftSplitsOnlyWhenAllowed) {
    QString words;
    for (int i = 1; i <= 400; ++i)
        words += QStringLiteral("w%1 ").arg(i);
    words = words.trimmed();
    const QByteArray longText = words.toUtf8();
    for (const bool allowSplit : {true, false}) {
        SCOPED_TRACE(allowSplit);
        Rows rows(1);
        const PreparedReport& r = rows.prepare(
            report(reportPage("Page1", band("TfrxMasterData", "Data0", 5, 600, text("Head", "Head"), "RowCount=\"1\"") +
                                           band("TfrxMasterData", "Data1", 700, 20,
                                                text("Long", longText, "StretchMode=\"smActualHeight\""),
                                                QByteArray("RowCount=\"1\" Stretched=\"True\" AllowSplit=\"") +
                                                    (allowSplit ? "True" : "False") + "\""))));
        const std::vector<Placed> parts = itemsOf(r, "Long");
        const double pageBottom = (297 - 10) * UnitsPerMm;
        if (allowSplit) {
            // The first part fills the rest of page 1, the others continue from the top of the next pages.
            ASSERT_GE(parts.size(), 2u);
            EXPECT_EQ(parts[0].page, 0);
            EXPECT_NEAR(parts[0].rect.top(), Top + 600, 0.01);
            EXPECT_LE(parts[0].rect.bottom(), pageBottom + 0.01);
            QStringList joined;
            for (size_t i = 0; i < parts.size(); ++i) {
                joined << parts[i].text;
                if (i > 0) {
                    EXPECT_EQ(parts[i].page, parts[i - 1].page + 1);
                    EXPECT_NEAR(parts[i].rect.top(), Top, 0.01);
                }
            }
            EXPECT_EQ(joined.join(u' '), words);
        } else {
            // Moved to a new page and cut at its bottom.
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].page, 1);
            EXPECT_NEAR(parts[0].rect.top(), Top, 0.01);
            EXPECT_NEAR(parts[0].rect.bottom(), pageBottom, 0.01);
            EXPECT_FALSE(rows.engine.messages().filter(u"cut at the page bottom").isEmpty());
        }
    }
}

TEST(EngineLayout, HtmlTagsInMemosReachTheRendererAndAreLaidOutAsFormats) {
    Rows rows(1);
    const QByteArray tagged = "&#60;b&#62;Total&#60;/b&#62; &#60;font color=&#34;#FF0000&#34;&#62;red&#60;/font&#62; "
                              "H&#60;sub&#62;2&#60;/sub&#62;O &#60;i&#62;&#60;u&#62;x&#60;/u&#62;&#60;/i&#62;";
    const PreparedReport& r = rows.prepare(report(reportPage(
        "Page1", band("TfrxReportTitle", "Title1", 5, 60,
                      text("Html", tagged, "AllowHTMLTags=\"True\"") + text("Plain", tagged) +
                          text("Auto", tagged, "AllowHTMLTags=\"True\" AutoWidth=\"True\" WordWrap=\"False\"")))));
    const QString withTags =
        QStringLiteral("<b>Total</b> <font color=\"#FF0000\">red</font> H<sub>2</sub>O <i><u>x</u></i>");
    const QString shown = QStringLiteral("Total red H2O x");
    const TextItem* html = nullptr;
    const TextItem* plain = nullptr;
    const TextItem* autoWidth = nullptr;
    for (const PageItem& item : r.pages.at(0).items) {
        if (auto* t = std::get_if<TextItem>(&item))
            (t->objectName == u"Html" ? html : t->objectName == u"Plain" ? plain : autoWidth) = t;
    }
    ASSERT_TRUE(html && plain && autoWidth);
    EXPECT_TRUE(html->html);
    EXPECT_EQ(html->text, withTags);
    EXPECT_FALSE(plain->html);
    EXPECT_EQ(plain->text, withTags); // without AllowHTMLTags the tags are text
    // Auto width fits the text as shown, not the tags.
    EXPECT_LT(autoWidth->rect.width(), naturalTextWidth(withTags, autoWidth->font) / 2);
    EXPECT_GE(autoWidth->rect.width(), naturalTextWidth(shown, autoWidth->font));

    // In a box just wide enough for the shown text, the tags take no room: one line, where the tags as text wrap.
    TextItem box = *html;
    box.rect.setWidth(naturalTextWidth(shown, box.font) * 1.3 + 2 * box.gapX);
    TextItem oneLine = box;
    oneLine.html = false;
    oneLine.text = shown;
    EXPECT_NEAR(textHeight(box), textHeight(oneLine), 1.0);
    TextItem literal = box;
    literal.html = false;
    EXPECT_GT(textHeight(literal), textHeight(oneLine) * 1.5);
}

TEST(EngineLayout, LeftAlignedObjectsLineUpFromTheLeftRowByRow) {
    // Two rows of cells docked to the left, as a designer stores a table: each cell follows the one before it in
    // its row; a cell docked to the right stays at the right edge.
    auto cell = [](const char* name, int left, int top, int width, const char* align = "baLeft") {
        return object("TfrxMemoView", name,
                      QByteArray("Align=\"") + align + "\" Left=\"" + QByteArray::number(left) + "\" Top=\"" +
                          QByteArray::number(top) + "\" Width=\"" + QByteArray::number(width) +
                          "\" Height=\"20\" Text=\"" + name + "\"");
    };
    Rows rows(1);
    const PreparedReport& r = rows.prepare(report(reportPage(
        "Page1", band("TfrxReportTitle", "Title1", 10, 40,
                      cell("B1", 300, 0, 80) + cell("A1", 200, 0, 100) + cell("A2", 7, 20, 60) +
                          cell("B2", 70, 20, 90) + cell("C2", 170, 20, 50) + cell("R1", 0, 0, 30, "baRight")))));
    const struct {
        const char* name;
        double left;
    } expected[] = {{"A1", 0}, {"B1", 100}, {"A2", 0}, {"B2", 60}, {"C2", 150}, {"R1", 718.1107 - 30}};
    for (const auto& e : expected) {
        const std::vector<Placed> placed = itemsOf(r, QString::fromLatin1(e.name));
        ASSERT_EQ(placed.size(), 1u) << e.name;
        EXPECT_NEAR(placed[0].rect.left(), Left + e.left, 0.01) << e.name;
    }
}

TEST(EngineLayout, DotMatrixPagesPrintInAMonospacedFontOnTheirCharacterGrid) {
    // The dot-matrix designer lays text out on a grid of 10 characters an inch (9.6 units) and 6 lines an inch.
    installFontSubstitutions();
    Rows rows(1);
    const PreparedReport& r = rows.prepare(report(QByteArray(
        "<TfrxDMPPage Name=\"Page1\" PaperWidth=\"215.9\" PaperHeight=\"279.4\" PaperSize=\"1\" LeftMargin=\"2.54\" "
        "RightMargin=\"2.54\" TopMargin=\"4.5\" BottomMargin=\"4.5\"><TfrxReportTitle Name=\"Title1\" Left=\"0\" "
        "Top=\"0\" Width=\"796.8\" Height=\"34\"><TfrxDMPMemoView Name=\"Name\" Left=\"19.2\" Top=\"17\" "
        "Width=\"192\" Height=\"17\" Text=\"iiiiiiiiii\"/></TfrxReportTitle></TfrxDMPPage>")));
    const TextItem* item = nullptr;
    for (const PageItem& i : r.pages.at(0).items) {
        if (auto* t = std::get_if<TextItem>(&i); t && t->objectName == u"Name")
            item = t;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(QFontInfo(item->font).fixedPitch()) << QFontInfo(item->font).family().toStdString();
    EXPECT_NEAR(naturalTextWidth(QStringLiteral("iiiiiiiiii"), item->font), 96, 1);
    EXPECT_NEAR(naturalTextWidth(QStringLiteral("MMMMMMMMMM"), item->font), 96, 1);
}
