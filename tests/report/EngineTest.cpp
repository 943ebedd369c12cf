// Band engine: prepared pages of small templates over memory tables (the items, not pixels).

#include "platform/FdJson.h"
#include "report/TfrxReport.h"

#include <gtest/gtest.h>

using namespace qrx::report;

namespace {

// Wraps a band list in a one-page report with an A4 paper size and 10 mm margins on every side.
// pageAttributes go inside the page's opening tag, so a test can add page settings such as
// Columns. body is spliced in raw.
QByteArray page(const QByteArray& body, const QByteArray& pageAttributes = {}) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\">\n"
                      "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                      "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" ") +
           pageAttributes + QByteArray(">\n") + body + QByteArray("\n</TfrxReportPage>\n</TfrxReport>\n");
}

// Builds a 300 by 20 memo at the band's origin. extra is spliced before Text, and text is inserted
// unescaped, so callers write quotes and angle brackets as &#34; and &#60;/&#62;.
QByteArray memo(const char* name, const QByteArray& text, const QByteArray& extra = {}) {
    return QByteArray("<TfrxMemoView Name=\"") + name +
           QByteArray("\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" ") + extra + QByteArray(" Text=\"") + text +
           QByteArray("\"/>");
}

// The band's own Top is written out, but the tests below show bands stacking from the top margin
// rather than sitting at that Top.
QByteArray band(const char* cls, const char* name, double top, double height, const QByteArray& content,
                const QByteArray& extra = {}) {
    return QByteArray("<") + cls + QByteArray(" Name=\"") + name + QByteArray("\" Top=\"") + QByteArray::number(top) +
           QByteArray("\" Height=\"") + QByteArray::number(height) + QByteArray("\" Width=\"718.1107\" ") + extra +
           QByteArray(">") + content + QByteArray("</") + cls + QByteArray(">");
}

// Texts of one object across the report, or on one page.
QStringList texts(const PreparedReport& report, const QString& objectName, int pageIndex = -1) {
    // pageIndex -1 collects from every page. Results come in page order, then item order within a
    // page.
    QStringList out;
    for (int p = 0; p < int(report.pages.size()); ++p) {
        if (pageIndex >= 0 && p != pageIndex)
            continue;
        for (const PageItem& item : report.pages[size_t(p)].items) {
            if (auto* text = std::get_if<TextItem>(&item); text && text->objectName == objectName)
                out << text->text;
        }
    }
    return out;
}

// The returned pointer points into report.pages, so it is valid only while that prepared report is
// alive and unchanged.
const TextItem* firstText(const PreparedReport& report, const QString& objectName) {
    for (const PreparedPage& p : report.pages) {
        for (const PageItem& item : p.items) {
            if (auto* text = std::get_if<TextItem>(&item); text && text->objectName == objectName)
                return text;
        }
    }
    return nullptr;
}

// table is declared before dataSet because dataSet keeps table's address. Row i gets name "item
// i", amount i, and kind "A" while i <= rows/2 (integer division), otherwise "B". For example, 4
// rows give kinds A,A,B,B; 5 rows give A,A,B,B,B.
struct Bill {
    qrx::MemTable table{QStringLiteral("FDM_Print1")};
    TfrxDBDataset dataSet{QStringLiteral("frxDBDataset1"), &table};
    TfrxReport report;

    explicit Bill(int rows) {
        std::vector<qrx::MemTable::Row> data;
        for (int i = 1; i <= rows; ++i)
            data.push_back({QStringLiteral("item %1").arg(i), double(i), QString(i <= rows / 2 ? "A" : "B")});
        table.open({{QStringLiteral("name"), qrx::FieldType::String},
                    {QStringLiteral("amount"), qrx::FieldType::Float},
                    {QStringLiteral("kind"), qrx::FieldType::String}},
                   std::move(data));
        report.addDataSet(&dataSet);
    }

    // EXPECT rather than ASSERT lets a failed load still reach the caller's checks. The returned
    // reference belongs to report and is replaced by the next prepare.
    const PreparedReport& prepare(const QByteArray& fr3) {
        EXPECT_TRUE(report.loadFromData(fr3)) << report.messages().join(u'\n').toStdString();
        EXPECT_TRUE(report.PrepareReport());
        return report.PreparedPages();
    }
};

} // namespace

// 100 rows over three pages. There are 1046.9 units between the margins, and 1016.9 remain after
// the 30-unit page footer. Page 1 loses 40 + 20 to the page header and column titles: 956.9 / 20
// gives 47 rows. Page 2 loses only 40: 976.9 / 20 gives 48 rows. That leaves 5 rows, the footer
// and the summary for page 3. The amounts sum to 1 + … + 100 = 5050.
TEST(Engine, MasterDataOverThreePagesWithHeaderFooterSummaryAndTotalPages) {
    Bill bill(100);
    const PreparedReport& r = bill.prepare(
        page(band("TfrxPageHeader", "PageHeader1", 10, 40, memo("PH", "Sales")) +
             band("TfrxHeader", "Header1", 60, 20, memo("Cols", "Name")) +
             band("TfrxMasterData", "MasterData1", 90, 20,
                  memo("Row", "[Line#]. [frxDBDataset1.&#34;name&#34;]") +
                      memo("Amount", "", "DataSetName=\"frxDBDataset1\" DataField=\"amount\""),
                  "DataSetName=\"frxDBDataset1\"") +
             band("TfrxFooter", "Footer1", 120, 20,
                  memo("Sum", "[SUM(&#60;frxDBDataset1.&#34;amount&#34;&#62;, MasterData1)]")) +
             band("TfrxReportSummary", "ReportSummary1", 150, 20, memo("End", "rows: [COUNT(MasterData1)]")) +
             band("TfrxPageFooter", "PageFooter1", 200, 30, memo("PF", "Page [Page#] of [TotalPages#]"))));

    ASSERT_EQ(r.pages.size(), 3u);
    EXPECT_EQ(texts(r, "PF"), QStringList({"Page 1 of 3", "Page 2 of 3", "Page 3 of 3"}));
    EXPECT_EQ(texts(r, "PH").size(), 3);
    EXPECT_EQ(texts(r, "Cols"), QStringList({"Name"})); // not repeated without ReprintOnNewPage
    // 1016.9 units free above the footer: page 1 holds 47 rows after header band and column titles, page 2 48.
    EXPECT_EQ(texts(r, "Row", 0).size(), 47);
    EXPECT_EQ(texts(r, "Row", 1).first(), "48. item 48");
    EXPECT_EQ(texts(r, "Row").last(), "100. item 100");
    EXPECT_EQ(texts(r, "Amount").first(), "1");
    EXPECT_EQ(texts(r, "Sum", 2), QStringList({"5050"}));
    EXPECT_EQ(texts(r, "End", 2), QStringList({"rows: 100"}));

    // Page footer at the bottom margin; bands stack from the top margin.
    const TextItem* footer = firstText(r, "PF");
    ASSERT_NE(footer, nullptr);
    // The footer's top is the bottom margin line minus the footer's own 30-unit height.
    EXPECT_NEAR(footer->rect.top(), (297 - 10) * UnitsPerMm - 30, 0.01); // 30 units high
    EXPECT_NEAR(firstText(r, "PH")->rect.top(), 10 * UnitsPerMm, 0.01);
    // The column titles start right under the 40-unit page header, not at the band's declared Top
    // of 60.
    EXPECT_NEAR(firstText(r, "Cols")->rect.top(), 10 * UnitsPerMm + 40, 0.01);
}

// Each case builds a fresh Bill, prepares its body and compares the texts of one object.
TEST(Engine, BandRules) {
    struct Case {
        const char* what;
        int rows; // rows of frxDBDataset1; -1 = closed
        QByteArray body;
        const char* object;
        QStringList expected;
    };
    const QByteArray rowMemo = memo("Row", "[frxDBDataset1.&#34;name&#34;]");
    const QByteArray master = band("TfrxMasterData", "MasterData1", 100, 20, rowMemo, "DataSetName=\"frxDBDataset1\"");
    // Worked numbers for the cases: with 4 rows, the kinds are A,A,B,B, so the group sums are
    // 1+2=3 and 3+4=7, and Line runs 1,2 then restarts at 1,2. The filter amount > 2 keeps items 3
    // and 4. The RowCount=2 master repeats the two-row detail twice. With the table closed, the
    // empty detail suppresses both master rows.
    const Case cases[] = {
        {"closed data set prints no rows, no header, no footer",
         -1,
         band("TfrxHeader", "H", 80, 20, memo("Hd", "head")) + master +
             band("TfrxFooter", "F", 130, 20, memo("Ft", "foot")),
         "Hd",
         {}},
        {"RowCount without a data set",
         0,
         band("TfrxMasterData", "MasterData2", 100, 20, memo("N", "[Line#]"), "RowCount=\"3\""),
         "N",
         {"1", "2", "3"}},
        {"RowCount caps the rows of a data set",
         5,
         band("TfrxMasterData", "MasterData1", 100, 20, rowMemo, "DataSetName=\"frxDBDataset1\" RowCount=\"2\""),
         "Row",
         {"item 1", "item 2"}},
        {"group header and footer on a condition change",
         4,
         band("TfrxGroupHeader", "G", 80, 20, memo("Gh", "kind [frxDBDataset1.&#34;kind&#34;]"),
              "Condition=\"frxDBDataset1.&#34;kind&#34;\"") +
             master +
             band("TfrxGroupFooter", "GF", 130, 20, memo("Gf", "[SUM(&#60;frxDBDataset1.&#34;amount&#34;&#62;)]")),
         "Gf",
         {"3", "7"}},
        {"group header shows the first row of its group",
         4,
         band("TfrxGroupHeader", "G", 80, 20, memo("Gh", "kind [frxDBDataset1.&#34;kind&#34;]"),
              "Condition=\"frxDBDataset1.&#34;kind&#34;\"") +
             master,
         "Gh",
         {"kind A", "kind B"}},
        {"Line restarts in each group, Line# does not",
         4,
         band("TfrxGroupHeader", "G", 80, 20, "", "Condition=\"frxDBDataset1.&#34;kind&#34;\"") +
             band("TfrxMasterData", "MasterData1", 100, 20, memo("L", "[Line]/[Line#]"),
                  "DataSetName=\"frxDBDataset1\""),
         "L",
         {"1/1", "2/2", "1/3", "2/4"}},
        {"hidden band prints nothing",
         2,
         band("TfrxMasterData", "MasterData1", 100, 20, rowMemo, "DataSetName=\"frxDBDataset1\" Visible=\"False\""),
         "Row",
         {}},
        {"hidden memo prints nothing",
         2,
         band("TfrxMasterData", "MasterData1", 100, 20, memo("Row", "x", "Visible=\"False\""),
              "DataSetName=\"frxDBDataset1\""),
         "Row",
         {}},
        {"child band follows its band",
         2,
         band("TfrxMasterData", "MasterData1", 100, 20, rowMemo, "DataSetName=\"frxDBDataset1\" Child=\"Child1\"") +
             band("TfrxChild", "Child1", 300, 20, memo("C", "after [frxDBDataset1.&#34;name&#34;]")),
         "C",
         {"after item 1", "after item 2"}},
        {"objects placed on the page itself", 0, memo("Loose", "label [1+1]"), "Loose", {"label 2"}},
        {"a bad expression shows an error text, the rest prints",
         1,
         band("TfrxReportTitle", "T", 10, 20, memo("Bad", "a [1 +] b") + memo("Good", "[2*3]", "Left=\"400\"")),
         "Good",
         {"6"}},
        {"report variables are expressions",
         0,
         band("TfrxReportTitle", "T", 10, 20, memo("V", "[Greeting] [&#60;Greeting&#62;]")),
         "V",
         {"hi hi"}},
        {"detail band prints under each master row",
         2,
         band("TfrxMasterData", "MasterData2", 100, 20, memo("M", "m[Line#]"), "RowCount=\"2\"") +
             band("TfrxDetailData", "DetailData1", 130, 20, rowMemo, "DataSetName=\"frxDBDataset1\""),
         "Row",
         {"item 1", "item 2", "item 1", "item 2"}},
        {"a master whose details are empty is skipped",
         -1,
         band("TfrxMasterData", "MasterData2", 100, 20, memo("M", "m[Line#]"), "RowCount=\"2\"") +
             band("TfrxDetailData", "DetailData1", 130, 20, rowMemo, "DataSetName=\"frxDBDataset1\""),
         "M",
         {}},
        {"filter skips rows",
         4,
         band("TfrxMasterData", "MasterData1", 100, 20, rowMemo,
              "DataSetName=\"frxDBDataset1\" Filter=\"&#60;frxDBDataset1.&#34;amount&#34;&#62; &#62; 2\""),
         "Row",
         {"item 3", "item 4"}},
    };
    for (const Case& c : cases) {
        // Closing after construction lets the table open with its fields but yield no rows, for
        // the -1 cases.
        Bill bill(std::max(c.rows, 0));
        if (c.rows < 0)
            bill.table.close();
        // Greeting's Value is the quoted expression 'hi'; the "report variables" case expects it
        // to evaluate to hi both bare and in angle brackets.
        const QByteArray vars =
            "<Variables><item Name=\" Group\"/><item Name=\"Greeting\" Value=\"'hi'\"/></Variables>";
        QByteArray fr3 = page(c.body);
        // The Variables block must come before the page element inside the report, so it is
        // spliced in front of the first page tag.
        fr3.replace("<TfrxReportPage", QByteArray(vars + "<TfrxReportPage"));
        const PreparedReport& r = bill.prepare(fr3);
        EXPECT_EQ(texts(r, QString::fromLatin1(c.object)), c.expected) << c.what;
    }
}

// The failing field reference is evaluated once per row, so three memos show an error text. The
// report's messages still carry a single entry naming the field.
TEST(Engine, BadExpressionIsShownAndReportedOnce) {
    Bill bill(3);
    const PreparedReport& r =
        bill.prepare(page(band("TfrxMasterData", "MasterData1", 100, 20,
                               memo("Bad", "[frxDBDataset1.&#34;missing&#34;]"), "DataSetName=\"frxDBDataset1\"")));
    const QStringList shown = texts(r, "Bad");
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.first().contains(u"missing")) << shown.first().toStdString();
    EXPECT_EQ(bill.report.messages().filter(u"missing").size(), 1) << bill.report.messages().join(u'\n').toStdString();
}

// The page header is skipped on page 1 and the page footer on the last page. With two pages, each
// therefore prints exactly once, on page 2 and page 1 respectively.
TEST(Engine, PageHeaderAndFooterOnFirstAndLastPage) {
    Bill bill(60);
    const PreparedReport& r = bill.prepare(
        page(band("TfrxPageHeader", "PageHeader1", 10, 40, memo("PH", "[Page#]"), "PrintOnFirstPage=\"False\"") +
             band("TfrxMasterData", "MasterData1", 90, 20, memo("Row", "x"), "DataSetName=\"frxDBDataset1\"") +
             band("TfrxPageFooter", "PageFooter1", 200, 30, memo("PF", "[Page#]"), "PrintOnLastPage=\"False\"")));
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(texts(r, "PH"), QStringList({"2"}));
    EXPECT_EQ(texts(r, "PF"), QStringList({"1"}));
}

TEST(Engine, StretchedBandGrowsWithWrappedTextAndMovesWhatIsBelow) {
    Bill bill(2);
    // The first row's name is replaced with "word " repeated 80 times, which is 400 characters,
    // before the report is prepared.
    bill.table.first();
    bill.table.edit();
    bill.table.setValue(QStringLiteral("name"), QString(QStringLiteral("word ").repeated(80)));
    bill.table.post();
    const PreparedReport& r =
        bill.prepare(page(band("TfrxMasterData", "MasterData1", 90, 40,
                               memo("Long", "[frxDBDataset1.&#34;name&#34;]", "StretchMode=\"smActualHeight\"") +
                                   memo("Below", "below", "Top=\"20\""),
                               "DataSetName=\"frxDBDataset1\" Stretched=\"True\"") +
                          band("TfrxFooter", "Footer1", 150, 20, memo("Foot", "end"))));
    const QStringList longs = texts(r, "Long");
    ASSERT_EQ(longs.size(), 2);
    std::vector<const TextItem*> items;
    // This relies on emission order on page 0: the first row's Long then Below, followed by the
    // second row's items.
    for (const PageItem& item : r.pages[0].items) {
        if (auto* t = std::get_if<TextItem>(&item))
            items.push_back(t);
    }
    const TextItem* longItem = items[0];
    const TextItem* below = items[1];
    EXPECT_EQ(longItem->objectName, "Long");
    EXPECT_GT(longItem->rect.height(), 60); // 400 characters wrap to several lines in 300 units
    // Below starts 20 units down, which is exactly the memo height, so it lies flush under Long.
    // Once Long stretches, Below must move to Long's grown bottom.
    EXPECT_NEAR(below->rect.top(), longItem->rect.bottom(), 0.5);
    // The second row starts below the grown first one.
    EXPECT_NEAR(items[2]->rect.top(), below->rect.bottom(), 0.5);
}

// The function is declared as AmtToCN but called as amttocn, so lookup ignores case. The callback
// receives the name as written in the expression, together with the evaluated arguments, and its
// returned value is what prints. NoSuch has no declaration, so it produces a message instead of a
// call.
TEST(Engine, UserFunctionsAreCalledByName) {
    Bill bill(1);
    bill.report.AddFunction(QStringLiteral("function AmtToCN(dAmt: Double): String;"), QStringLiteral("c"),
                            QStringLiteral("d"));
    QStringList calls;
    bill.report.setOnUserFunction([&](const QString& name, const QVariantList& args) {
        calls << name + u'(' + args.value(0).toString() + u')';
        return QVariant(QStringLiteral("壹元整"));
    });
    const PreparedReport& r =
        bill.prepare(page(band("TfrxReportTitle", "T", 10, 20, memo("F", "[amttocn(1)]") + memo("U", "[NoSuch(1)]"))));
    EXPECT_EQ(texts(r, "F"), QStringList({"壹元整"}));
    EXPECT_EQ(calls, QStringList({"amttocn(1)"}));
    EXPECT_FALSE(bill.report.messages().filter(u"NoSuch").isEmpty());
}

// Seven 400-unit rows with two per column: page 1 fills three columns with rows 1–6, and row 7
// moves to page 2.
TEST(Engine, PageColumnsFillDownThenAcross) {
    Bill bill(7);
    const PreparedReport& r =
        bill.prepare(page(band("TfrxMasterData", "MasterData1", 10, 400, memo("Row", "[frxDBDataset1.&#34;name&#34;]"),
                               "DataSetName=\"frxDBDataset1\""),
                          "Columns=\"3\" ColumnWidth=\"60\""));
    // Two 400-unit rows fit a 1046.9-unit column; three columns make a page.
    ASSERT_EQ(r.pages.size(), 2u);
    std::vector<QPointF> corners;
    for (const PageItem& item : r.pages[0].items)
        corners.push_back(std::get<TextItem>(item).rect.topLeft());
    // Each column is shifted right by ColumnWidth in millimetres converted to units. Rows start at
    // the top margin, not at the band's Top of 10.
    const double left = 10 * UnitsPerMm, top = 10 * UnitsPerMm, column = 60 * UnitsPerMm;
    const std::vector<QPointF> expected = {{left, top},
                                           {left, top + 400},
                                           {left + column, top},
                                           {left + column, top + 400},
                                           {left + 2 * column, top},
                                           {left + 2 * column, top + 400}};
    ASSERT_EQ(corners.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(QLineF(corners[i], expected[i]).length(), 0, 0.01) << i;
    EXPECT_EQ(texts(r, "Row", 1), QStringList({"item 7"}));
}

// Currency and 64-bit integers from a payload written by hand print every digit, plainly, through display formats
// and through the format functions.
TEST(Engine, LargeNumbersFromAPayloadPrintEveryDigit) {
    // The payload's columns hold the largest Currency value, with four decimals, the largest
    // UInt64 and the smallest Int64. A second row holds -0.0001, 2^63 and 0, so every output must
    // keep all digits without passing through a double.
    qrx::MemTable table{QStringLiteral("FDM_Print1")};
    qrx::ReadFdJson(QByteArray(R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"t",)"
                               R"("ColumnList":[{"Name":"c","DataType":"Currency"},{"Name":"u","DataType":"UInt64"},)"
                               R"({"Name":"i","DataType":"Int64"}],"RowList":[)"
                               R"({"RowID":0,"Original":{"c":922337203685477.5807,"u":18446744073709551615,)"
                               R"("i":-9223372036854775808}},)"
                               R"({"RowID":1,"Original":{"c":-0.0001,"u":9223372036854775808,"i":0}}]}]}}})"),
                    table);
    TfrxDBDataset dataSet{QStringLiteral("frxDBDataset1"), &table};
    TfrxReport report;
    report.addDataSet(&dataSet);
    const auto numeric = [](const char* format) -> QByteArray {
        return QByteArray("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"") + format + "\"";
    };
    // Currency is printed raw, through a #,##0.0000 mask, through %2.2n and through FormatFloat.
    // The integers use masks and %d. The band names its data set through both DataSet and
    // DataSetName.
    const QByteArray fr3 = page(band(
        "TfrxMasterData", "MasterData1", 10, 200,
        memo("C", "[frxDBDataset1.&#34;c&#34;]") + memo("CMask", "[frxDBDataset1.&#34;c&#34;]", numeric("#,##0.0000")) +
            memo("CN", "[frxDBDataset1.&#34;c&#34;]", numeric("%2.2n")) +
            memo("CF", "[FormatFloat('0.000', &#60;frxDBDataset1.&#34;c&#34;&#62;)]") +
            memo("U", "[frxDBDataset1.&#34;u&#34;]") + memo("UMask", "[frxDBDataset1.&#34;u&#34;]", numeric("#,##0")) +
            memo("UD", "[frxDBDataset1.&#34;u&#34;]", numeric("%d")) +
            memo("IMask", "[frxDBDataset1.&#34;i&#34;]", numeric("#,##0.00")),
        "DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\""));
    ASSERT_TRUE(report.loadFromData(fr3)) << report.messages().join(u'\n').toStdString();
    ASSERT_TRUE(report.PrepareReport());
    const PreparedReport& r = report.PreparedPages();
    // Rounding traced: .5807 becomes .58 under %2.2n and .581 under '0.000'. -0.0001 rounds to
    // zero at two or three decimals and prints without a sign. The four-decimal mask keeps it as
    // -0.0001.
    const struct {
        const char* object;
        QStringList expected;
    } cases[] = {
        {"C", {QStringLiteral("922337203685477.5807"), QStringLiteral("-0.0001")}},
        {"CMask", {QStringLiteral("922,337,203,685,477.5807"), QStringLiteral("-0.0001")}},
        {"CN", {QStringLiteral("922,337,203,685,477.58"), QStringLiteral("0.00")}},
        {"CF", {QStringLiteral("922337203685477.581"), QStringLiteral("0.000")}},
        {"U", {QStringLiteral("18446744073709551615"), QStringLiteral("9223372036854775808")}},
        {"UMask", {QStringLiteral("18,446,744,073,709,551,615"), QStringLiteral("9,223,372,036,854,775,808")}},
        {"UD", {QStringLiteral("18446744073709551615"), QStringLiteral("9223372036854775808")}},
        {"IMask", {QStringLiteral("-9,223,372,036,854,775,808.00"), QStringLiteral("0.00")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(r, QString::fromLatin1(c.object)), c.expected) << c.object;
}
