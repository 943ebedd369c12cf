// Where pages break and what the totals on them say: page and column sums are the sums of the rows printed on that
// page, whatever moved a row to the next page; a band that does not fit moves on whatever was printed above it.
// Small templates over a memory table; the rows on each page are read back from the prepared pages.

#include "RenderFixtures.h"
#include "report/TfrxReport.h"
#include "report/render/ReportExport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace qrx::report;

namespace {

// A5 with 10 mm margins: 718 units of printable height.
QByteArray report(const QByteArray& body, const QByteArray& pageAttributes = {}) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\">\n"
                      "<TfrxReportPage Name=\"Page1\" PaperWidth=\"148\" PaperHeight=\"210\" PaperSize=\"11\" "
                      "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" ") +
           pageAttributes + QByteArray(">\n") + body + QByteArray("\n</TfrxReportPage>\n</TfrxReport>\n");
}

QByteArray memo(const char* name, const QByteArray& text, const QByteArray& extra = {}) {
    return QByteArray("<TfrxMemoView Name=\"") + name +
           QByteArray("\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" ") + extra + QByteArray(" Text=\"") + text +
           QByteArray("\"/>");
}

QByteArray band(const char* cls, const char* name, double top, double height, const QByteArray& content,
                const QByteArray& extra = {}) {
    return QByteArray("<") + cls + QByteArray(" Name=\"") + name + QByteArray("\" Left=\"0\" Top=\"") +
           QByteArray::number(top) + QByteArray("\" Height=\"") + QByteArray::number(height) +
           QByteArray("\" Width=\"483\" ") + extra + QByteArray(">") + content + QByteArray("</") + cls +
           QByteArray(">");
}

const QByteArray Amount = "[frxDBDataset1.&#34;amt&#34;]";
const QByteArray SumOfRows = "[SUM(&#60;frxDBDataset1.&#34;amt&#34;&#62;,MasterData1)]";
const QByteArray OverData = "DataSetName=\"frxDBDataset1\"";

// Rows with amounts 1..n; "grp" changes every `groupSize` rows; "note" is `lines` lines long for the rows listed.
struct Rows {
    qrx::MemTable table{QStringLiteral("FDM_Print1")};
    TfrxDBDataset dataSet{QStringLiteral("frxDBDataset1"), &table};
    TfrxReport engine;

    explicit Rows(int rows, int groupSize = 7, const std::map<int, int>& longNotes = {},
                  const std::function<QString(int)>& plateOf = {}) {
        std::vector<qrx::MemTable::Row> data;
        for (int i = 1; i <= rows; ++i) {
            const auto it = longNotes.find(i);
            const int lines = it == longNotes.end() ? 1 : it->second;
            QStringList note;
            for (int l = 0; l < lines; ++l)
                note << QStringLiteral("note %1.%2").arg(i).arg(l + 1);
            data.push_back({QVariant(double(i)), QVariant(QStringLiteral("g%1").arg((i - 1) / groupSize)),
                            QVariant(note.join(u'\n')), QVariant(plateOf ? plateOf(i) : QString())});
        }
        table.open({{QStringLiteral("amt"), qrx::FieldType::Float},
                    {QStringLiteral("grp"), qrx::FieldType::String},
                    {QStringLiteral("note"), qrx::FieldType::String},
                    {QStringLiteral("plate"), qrx::FieldType::String}},
                   std::move(data));
        engine.addDataSet(&dataSet);
    }

    const PreparedReport& prepare(const QByteArray& fr3) {
        EXPECT_TRUE(engine.loadFromData(fr3)) << messages();
        EXPECT_TRUE(engine.PrepareReport()) << messages();
        return engine.PreparedPages();
    }
    std::string messages() const { return engine.messages().join(u'\n').toStdString(); }
};

struct Text {
    int page;
    QRectF rect;
    QString text;
};

std::vector<Text> textsOf(const PreparedReport& r, const QString& objectName) {
    std::vector<Text> out;
    for (size_t p = 0; p < r.pages.size(); ++p) {
        for (const PageItem& item : r.pages[p].items) {
            if (auto* t = std::get_if<TextItem>(&item); t && t->objectName == objectName)
                out.push_back({int(p), t->rect, t->text});
        }
    }
    return out;
}

QStringList on(const std::vector<Text>& texts, int page) {
    QStringList out;
    for (const Text& t : texts) {
        if (t.page == page)
            out << t.text;
    }
    return out;
}

double sumOf(const QStringList& numbers) {
    double sum = 0;
    for (const QString& n : numbers)
        sum += n.toDouble();
    return sum;
}

} // namespace

// Every combination that moves a row to another page: the sums printed in page and column footers are read back
// against the amounts printed on the same page, group footers against their group's rows, the summary against all.
TEST(Pagination, PageAndColumnTotalsAreTheSumsOfTheRowsOnTheirPage) {
    const QByteArray pageFooter = band("TfrxPageFooter", "PageFooter1", 700, 20, memo("PageSum", SumOfRows));
    const QByteArray columnFooter = band("TfrxColumnFooter", "ColumnFooter1", 650, 20, memo("ColumnSum", SumOfRows));
    const QByteArray summary = band("TfrxReportSummary", "Summary1", 600, 20, memo("Total", SumOfRows));
    auto master = [&](const QByteArray& extra, double height = 20, const QByteArray& more = {}) {
        return band("TfrxMasterData", "MasterData1", 200, height, memo("Amt", Amount) + more, OverData + " " + extra);
    };
    const QByteArray groupHeader = band("TfrxGroupHeader", "GroupHeader1", 150, 24, memo("Grp", "group"),
                                        "Condition=\"frxDBDataset1.&#34;grp&#34;\"");
    auto groupWith = [&](const QByteArray& extra) {
        return band("TfrxGroupHeader", "GroupHeader1", 150, 24, memo("Grp", "group"),
                    "Condition=\"frxDBDataset1.&#34;grp&#34;\" " + extra);
    };
    const QByteArray groupFooter = band("TfrxGroupFooter", "GroupFooter1", 300, 22, memo("GroupSum", SumOfRows));
    const QByteArray child = band("TfrxChild", "Child1", 250, 45, memo("Under", "under"));
    const QByteArray stretchedNote =
        memo("Note", "[frxDBDataset1.&#34;note&#34;]", "Left=\"220\" StretchMode=\"smMaxHeight\"");

    struct Case {
        const char* what;
        int rows;
        QByteArray body;
        std::map<int, int> longNotes = {};
        QByteArray pageAttributes = {};
    };
    const Case cases[] = {
        {"rows only", 60, master("") + pageFooter + summary},
        {"StartNewPage on the data band", 25, master("StartNewPage=\"True\"") + pageFooter + summary},
        {"row kept together with its child", 60,
         master("KeepChild=\"True\" Child=\"Child1\"") + child + pageFooter + summary},
        {"row kept together (KeepTogether) with its child", 60,
         master("KeepTogether=\"True\" Child=\"Child1\"") + child + pageFooter + summary},
        {"groups with footers", 60, groupHeader + master("") + groupFooter + pageFooter + summary},
        {"groups kept together", 60,
         groupWith("KeepTogether=\"True\"") + master("") + groupFooter + pageFooter + summary},
        {"groups on new pages", 30,
         groupWith("StartNewPage=\"True\"") + master("") + groupFooter + pageFooter + summary},
        {"column and page footers", 60, master("") + columnFooter + pageFooter + summary},
        {"page columns", 90, master("") + columnFooter + pageFooter + summary, {}, "Columns=\"2\" ColumnWidth=\"60\""},
        {"a tall title and a page header", 60,
         band("TfrxReportTitle", "Title1", 10, 300, memo("T", "title")) +
             band("TfrxPageHeader", "PageHeader1", 20, 40, memo("PH", "header")) + master("") + pageFooter + summary},
        {"stretched rows of different heights",
         40,
         master("Stretched=\"True\"", 20, stretchedNote) + pageFooter + summary,
         {{5, 9}, {11, 14}, {12, 3}, {23, 20}, {31, 6}}},
        {"stretched rows split across pages",
         40,
         master("Stretched=\"True\" AllowSplit=\"True\"", 20, stretchedNote) + pageFooter + summary,
         {{5, 9}, {11, 14}, {12, 3}, {23, 20}, {31, 6}}},
        {"everything together",
         70,
         band("TfrxReportTitle", "Title1", 10, 120, memo("T", "title")) + groupWith("KeepTogether=\"True\"") +
             master("KeepChild=\"True\" Child=\"Child1\" Stretched=\"True\"", 20, stretchedNote) + child + groupFooter +
             columnFooter + pageFooter + summary,
         {{3, 4}, {9, 8}, {20, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows(c.rows, 7, c.longNotes);
        const PreparedReport& r = rows.prepare(report(c.body, c.pageAttributes));
        const std::vector<Text> amounts = textsOf(r, "Amt");
        // Every row is printed once.
        ASSERT_EQ(int(amounts.size()), c.rows) << rows.messages();
        QStringList all;
        for (const Text& t : amounts)
            all << t.text;
        for (int i = 1; i <= c.rows; ++i)
            EXPECT_TRUE(all.contains(QString::number(i))) << "row " << i << " is missing";
        ASSERT_GT(r.pages.size(), 1u);

        const std::vector<Text> pageSums = textsOf(r, "PageSum");
        const std::vector<Text> columnSums = textsOf(r, "ColumnSum");
        for (int p = 0; p < int(r.pages.size()); ++p) {
            const QString expected = QString::number(sumOf(on(amounts, p)));
            EXPECT_EQ(on(pageSums, p).join(u'|').toStdString(), expected.toStdString())
                << "page " << p + 1 << " rows " << on(amounts, p).join(u' ').toStdString();
            if (!columnSums.empty()) {
                EXPECT_EQ(on(columnSums, p).join(u'|').toStdString(), expected.toStdString()) << "page " << p + 1;
            }
        }
        const std::vector<Text> total = textsOf(r, "Total");
        ASSERT_EQ(total.size(), 1u);
        EXPECT_EQ(total[0].text.toStdString(), QString::number(c.rows * (c.rows + 1) / 2).toStdString());

        // Group footers: the sums of their 7 rows.
        const std::vector<Text> groupSums = textsOf(r, "GroupSum");
        for (size_t g = 0; g < groupSums.size(); ++g) {
            double expected = 0;
            for (int i = int(g) * 7 + 1; i <= std::min(c.rows, int(g) * 7 + 7); ++i)
                expected += i;
            EXPECT_EQ(groupSums[g].text.toStdString(), QString::number(expected).toStdString()) << "group " << g + 1;
        }
        EXPECT_TRUE(rows.engine.messages().filter(u"taller").isEmpty()) << rows.messages();
    }
}

// A band that does not fit moves to the next page, whatever the page holds above it; only a band taller than an
// empty page's free space is cut, and that is said.
TEST(Pagination, ABandThatDoesNotFitMovesOnWhateverIsAboveIt) {
    const QByteArray rowBand = band("TfrxMasterData", "MasterData1", 400, 20, memo("Amt", Amount), OverData);
    const QByteArray summary = band("TfrxReportSummary", "Summary1", 600, 20, memo("End", "end of report"));
    QByteArray lines;
    for (int i = 1; i <= 35; ++i)
        lines += "line " + QByteArray::number(i) + "&#13;&#10;";
    auto stretching = [&](const char* name, const char* memoName, double top, const char* childName) {
        return band("TfrxChild", name, top, 20, memo(memoName, lines, "StretchMode=\"smActualHeight\""),
                    QByteArray("Stretched=\"True\"") +
                        (childName ? QByteArray(" Child=\"") + childName + "\"" : QByteArray()));
    };
    struct Case {
        const char* what;
        int rows;
        QByteArray body;
        int minPages;
        bool cutSaid = false;
    };
    const Case cases[] = {
        {"a title whose child stretches over the page", 5,
         band("TfrxReportTitle", "Title1", 10, 200, memo("T", "title"), "Child=\"Child1\"") +
             stretching("Child1", "Long1", 50, nullptr) + rowBand + summary,
         2},
        {"a title with two stretching children", 3,
         band("TfrxReportTitle", "Title1", 10, 200, memo("T", "title"), "Child=\"Child1\"") +
             stretching("Child1", "Long1", 50, "Child2") + stretching("Child2", "Long2", 80, nullptr) + rowBand +
             summary,
         3},
        {"a title printed after the page header", 5,
         band("TfrxPageHeader", "PageHeader1", 5, 30, memo("PH", "header")) +
             band("TfrxReportTitle", "Title1", 10, 200, memo("T", "title"), "Child=\"Child1\"") +
             stretching("Child1", "Long1", 50, nullptr) + rowBand + summary,
         2},
        {"a title 650 units tall, then 60-unit rows", 4,
         band("TfrxReportTitle", "Title1", 10, 650, memo("T", "title")) +
             band("TfrxMasterData", "MasterData1", 700, 60, memo("Amt", Amount), OverData) + summary,
         2},
        {"a page header and footer leave 40 units: 60-unit rows are cut, each on its page", 3,
         band("TfrxPageHeader", "PageHeader1", 5, 400, memo("PH", "header")) +
             band("TfrxPageFooter", "PageFooter1", 700, 278, memo("PF", "footer")) +
             band("TfrxMasterData", "MasterData1", 450, 60, memo("Amt", Amount), OverData),
         3, true},
        {"a data header with its child stretching", 5,
         band("TfrxHeader", "Header1", 10, 200, memo("H", "head"), "Child=\"Child1\"") +
             stretching("Child1", "Long1", 50, nullptr) + rowBand + summary,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows(c.rows);
        const PreparedReport& r = rows.prepare(report(c.body));
        const std::vector<Text> amounts = textsOf(r, "Amt");
        ASSERT_EQ(int(amounts.size()), c.rows) << rows.messages();
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_EQ(amounts[size_t(i)].text, QString::number(i + 1));
            // Whole unless cut, and on the page's paper.
            EXPECT_LE(amounts[size_t(i)].rect.bottom(), (210 - 10) * UnitsPerMm + 0.01);
        }
        EXPECT_GE(int(r.pages.size()), c.minPages);
        const bool cut = !rows.engine.messages().filter(u"cut").isEmpty();
        EXPECT_EQ(cut, c.cutSaid) << rows.messages();
        if (!c.cutSaid) {
            for (const Text& t : amounts)
                EXPECT_NEAR(t.rect.height(), 18, 0.01) << "row " << t.text.toStdString() << " was cut";
            // Each stretched memo printed whole: its 35 lines across its parts.
            for (const char* name : {"Long1", "Long2"}) {
                QString printed;
                for (const Text& t : textsOf(r, QString::fromLatin1(name)))
                    printed += t.text + u'\n';
                if (!printed.isEmpty()) {
                    EXPECT_TRUE(printed.contains(u"line 35")) << name;
                }
            }
            ASSERT_EQ(textsOf(r, "End").size(), 1u);
            EXPECT_EQ(textsOf(r, "End")[0].page, int(r.pages.size()) - 1);
        } else {
            EXPECT_EQ(int(r.pages.size()), c.rows);
            for (const Text& t : amounts)
                EXPECT_EQ(t.page, t.text.toInt() - 1);
        }
    }
}

// What the operator reads: the subtotal printed at the foot of each page of the PDF is the sum of the amounts printed
// on that page, with and without a new page for every row.
TEST(Pagination, PdfPageSubtotalsAddUpTheAmountsOnTheirPage) {
    for (const QByteArray& extra : {QByteArray(), QByteArray("StartNewPage=\"True\"")}) {
        SCOPED_TRACE(extra.toStdString());
        const int count = extra.isEmpty() ? 60 : 4;
        Rows rows(count);
        const PreparedReport& r = rows.prepare(report(
            band("TfrxMasterData", "MasterData1", 100, 20, memo("Amt", "金额 " + Amount), OverData + " " + extra) +
            band("TfrxPageFooter", "PageFooter1", 700, 20, memo("PageSum", "本页小计：" + SumOfRows))));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("rows.pdf"));
        exportPdf(r, pdf);
        ASSERT_GT(r.pages.size(), 1u);
        const QRegularExpression amount(QStringLiteral("金额 (\\d+)")), subtotal(QStringLiteral("本页小计：(\\d+)"));
        double all = 0;
        for (int p = 1; p <= int(r.pages.size()); ++p) {
            const qrx::report::testing::ToolResult text = qrx::report::testing::runTool(
                QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                                              QString::number(p), pdf, QStringLiteral("-")});
            if (!text.found)
                GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
            double sum = 0;
            for (auto it = amount.globalMatch(text.output); it.hasNext();)
                sum += it.next().captured(1).toDouble();
            QStringList footers;
            for (auto it = subtotal.globalMatch(text.output); it.hasNext();)
                footers << it.next().captured(1);
            EXPECT_EQ(footers.join(u'|').toStdString(), QString::number(sum).toStdString()) << "page " << p;
            all += sum;
        }
        EXPECT_EQ(all, count * (count + 1) / 2);
    }
}

// A memo that suppresses repeated values prints a value when it changes, and again at the top of every page and
// column and at the start of every group and data run, so that no reader has to look back to another page or
// group for it. The box stays, empty.
TEST(Pagination, RepeatedValuesPrintOnlyWhenTheyChange) {
    // Plates change every 5 rows, with a run of the same plate across row 20/21 where a group (7 rows) starts.
    auto plateOf = [](int i) { return i <= 24 ? QStringLiteral("浙A%1").arg((i - 1) / 5) : QStringLiteral("浙B"); };
    const QByteArray plate = memo("Plate", "[frxDBDataset1.&#34;plate&#34;]", "Left=\"220\" SuppressRepeated=\"True\"");
    const QByteArray master = band("TfrxMasterData", "MasterData1", 200, 20, memo("Amt", Amount) + plate, OverData);
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray pageAttributes = {};
        bool groups = false;
    };
    const Case cases[] = {
        {"rows over pages", master},
        {"in groups",
         band("TfrxGroupHeader", "GroupHeader1", 150, 20, memo("Grp", "group"),
              "Condition=\"frxDBDataset1.&#34;grp&#34;\"") +
             master,
         {},
         true},
        {"in page columns", master, "Columns=\"2\" ColumnWidth=\"60\""},
        {"rows kept together with their child, moving to the next page",
         band("TfrxMasterData", "MasterData1", 200, 20, memo("Amt", Amount) + plate,
              OverData + " KeepChild=\"True\" Child=\"Child1\"") +
             band("TfrxChild", "Child1", 250, 25, memo("Under", "under"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = 80;
        Rows rows(count, 7, {}, plateOf);
        const PreparedReport& r = rows.prepare(report(c.body, c.pageAttributes));
        const std::vector<Text> amounts = textsOf(r, "Amt");
        const std::vector<Text> plates = textsOf(r, "Plate");
        ASSERT_EQ(amounts.size(), size_t(count));
        ASSERT_EQ(plates.size(), size_t(count)); // every box prints, empty or not
        ASSERT_GT(r.pages.size(), 1u);
        for (int i = 1; i <= count; ++i) {
            const Text& row = amounts[size_t(i - 1)];
            const Text& previous = amounts[size_t(std::max(i - 2, 0))];
            const bool newColumn = i > 1 && row.rect.top() < previous.rect.top();
            const bool topOfPage = i == 1 || row.page != previous.page || newColumn;
            const bool newGroup = c.groups && (i - 1) % 7 == 0;
            const bool changed = i == 1 || plateOf(i) != plateOf(i - 1);
            const QString expected = topOfPage || newGroup || changed ? plateOf(i) : QString();
            EXPECT_EQ(plates[size_t(i - 1)].text.toStdString(), expected.toStdString()) << "row " << i;
        }
    }
}

// Page totals over the rows of a detail band: each master row's details count on the pages they print on, also when
// the master row with its details is kept together and moves to the next page.
TEST(Pagination, PageTotalsOverDetailRows) {
    const QByteArray detailSum = "[SUM(&#60;frxDBDataset1.&#34;amt&#34;&#62;,DetailData1)]";
    for (const QByteArray& keep : {QByteArray(), QByteArray("KeepTogether=\"True\"")}) {
        SCOPED_TRACE(keep.toStdString());
        Rows rows(13);
        const PreparedReport& r = rows.prepare(report(
            band("TfrxMasterData", "MasterData1", 100, 30, memo("Master", "master [Line#]"), "RowCount=\"9\" " + keep) +
            band("TfrxDetailData", "DetailData1", 150, 20, memo("Amt", Amount), OverData) +
            band("TfrxPageFooter", "PageFooter1", 700, 20, memo("PageSum", detailSum)) +
            band("TfrxReportSummary", "Summary1", 600, 20, memo("Total", detailSum))));
        const std::vector<Text> amounts = textsOf(r, "Amt");
        ASSERT_EQ(amounts.size(), 9u * 13u);
        ASSERT_GT(r.pages.size(), 2u);
        const std::vector<Text> pageSums = textsOf(r, "PageSum");
        for (int p = 0; p < int(r.pages.size()); ++p)
            EXPECT_EQ(on(pageSums, p).join(u'|').toStdString(), QString::number(sumOf(on(amounts, p))).toStdString())
                << "page " << p + 1;
        ASSERT_EQ(textsOf(r, "Total").size(), 1u);
        EXPECT_EQ(textsOf(r, "Total")[0].text.toStdString(), QString::number(9 * 91).toStdString());
    }
}
