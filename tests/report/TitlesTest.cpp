// Report titles: the main title, the numbered titles and the title memo added to every page.

#include "core/ReportTitles.h"
#include "report/TfrxReport.h"
#include "report/model/TfrxBands.h"
#include "report/model/TfrxViews.h"

#include <gtest/gtest.h>

using namespace qrx::report;

namespace {

const QByteArray DataPage = "<TfrxDataPage Name=\"Data\" Height=\"1000\" Width=\"1000\"/>";

QByteArray reportPage(const char* name, const QByteArray& body) {
    return QByteArray("<TfrxReportPage Name=\"") + name +
           QByteArray("\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
                      "TopMargin=\"10\" BottomMargin=\"10\">") +
           body + QByteArray("</TfrxReportPage>");
}

QByteArray report(const QByteArray& pages) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\">") + pages +
           QByteArray("</TfrxReport>");
}

QByteArray memo(const char* name, const char* text, const char* extra = "") {
    return QByteArray("<TfrxMemoView Name=\"") + name + QByteArray("\" Width=\"100\" Height=\"20\" Text=\"") + text +
           QByteArray("\" ") + extra + QByteArray("/>");
}

QByteArray band(const char* cls, const char* name, const char* height, const char* extra = "",
                const QByteArray& body = {}) {
    return QByteArray("<") + cls + QByteArray(" Name=\"") + name + QByteArray("\" Width=\"718\" Height=\"") + height +
           QByteArray("\" ") + extra + QByteArray(">") + body + QByteArray("</") + cls + QByteArray(">");
}

// Runs both steps as the printing path does.
std::unique_ptr<TfrxReport> titled(const QByteArray& fr3, const QString& title) {
    auto r = std::make_unique<TfrxReport>();
    EXPECT_TRUE(r->loadFromData(fr3)) << r->messages().join(u'\n').toStdString();
    ApplyMainTitle(*r, title);
    ApplyReportTitles(*r, title);
    return r;
}

QString textOf(const TfrxReport& r, const char* name) {
    auto* m = dynamic_cast<TfrxCustomMemoView*>(r.FindObject(QString::fromLatin1(name)));
    return m ? m->memo() : QStringLiteral("<missing>");
}

bool visible(const TfrxReport& r, const char* name) {
    return r.FindObject(QString::fromLatin1(name))->visible();
}

// The memos added by the titles step, each with the name of its host.
std::vector<std::pair<TfrxMemoView*, QString>> addedTitles(const TfrxReport& r, const QString& title) {
    std::vector<std::pair<TfrxMemoView*, QString>> out;
    for (TfrxComponent* c : r.AllObjects()) {
        auto* m = dynamic_cast<TfrxMemoView*>(c);
        if (m && m->memo() == title && m->autoWidth && !m->parentFont())
            out.emplace_back(m, m->parent()->name());
    }
    return out;
}

} // namespace

TEST(Titles, NamedTitleObjects) {
    const auto r =
        titled(report(DataPage + reportPage("Page1", band("TfrxReportTitle", "RT", "40", "",
                                                          memo("title", "old text", "Visible=\"False\"") +
                                                              memo("Title2", "") + memo("Title3", "own") +
                                                              memo("Title4", "&#13;&#10;", "Visible=\"False\"")))),
               QStringLiteral("销售单"));
    EXPECT_EQ(textOf(*r, "Title"), "销售单");
    EXPECT_TRUE(visible(*r, "Title"));
    EXPECT_EQ(textOf(*r, "Title2"), "销售单");
    EXPECT_EQ(textOf(*r, "Title3"), "own");
    EXPECT_EQ(textOf(*r, "Title4"), "\r\n"); // a single empty line is not empty
    EXPECT_TRUE(visible(*r, "Title2") && visible(*r, "Title3") && visible(*r, "Title4"));
    EXPECT_TRUE(addedTitles(*r, QStringLiteral("销售单")).empty());
}

TEST(Titles, EmptyCustomTitleStillShowsTheObjects) {
    const auto r =
        titled(report(reportPage("Page1", memo("Title", "x", "Visible=\"False\"") + memo("Title1", ""))), QString());
    EXPECT_EQ(textOf(*r, "Title"), "");
    EXPECT_EQ(textOf(*r, "Title1"), "");
    EXPECT_TRUE(visible(*r, "Title") && visible(*r, "Title1"));
}

TEST(Titles, WhereTheAddedTitleGoes) {
    struct Case {
        const char* what;
        QByteArray pages;
        QStringList hosts; // hosts of the added titles, in page order; empty: nothing added
    };
    const QByteArray master = band("TfrxMasterData", "MasterData1", "20");
    const Case cases[] = {
        {"one visible master band at least 1 unit high", DataPage + reportPage("Page1", master), {}},
        {"two master bands: every page, data page included, gets one",
         DataPage + reportPage("Page1", band("TfrxReportTitle", "ReportTitle1", "30") + master +
                                            band("TfrxMasterData", "MasterData2", "20")),
         {"Data", "ReportTitle1"}},
        {"hidden master band; hidden report title, so the page header hosts",
         reportPage("Page1", band("TfrxReportTitle", "ReportTitle1", "30", "Visible=\"False\"") +
                                 band("TfrxPageHeader", "PageHeader1", "30") +
                                 band("TfrxMasterData", "MasterData1", "20", "Visible=\"False\"")),
         {"PageHeader1"}},
        {"the marker alone: nothing added", reportPage("Page1", memo("Memo9999", "")), {}},
        {"master 0.5 high fails the test and hosts the title itself",
         reportPage("Page1",
                    band("TfrxReportTitle", "ReportTitle1", "0") + band("TfrxMasterData", "MasterData1", "0.5")),
         {"MasterData1"}},
        {"the master test counts the exact class only",
         reportPage("Page1", band("TfrxDetailData", "DetailData1", "20") + band("TfrxPageFooter", "PageFooter1", "20")),
         {"PageFooter1"}},
        {"a page without any band hosts it", reportPage("Page1", memo("Other", "x")), {"Page1"}},
        {"a numbered title suppresses it", reportPage("Page1", memo("Title3", "t")), {}},
    };
    for (const Case& c : cases) {
        const auto r = titled(report(c.pages), QStringLiteral("T"));
        QStringList hosts;
        for (const auto& [memo, host] : addedTitles(*r, QStringLiteral("T")))
            hosts << host;
        EXPECT_EQ(hosts, c.hosts) << c.what;
    }
}

TEST(Titles, AddedTitleSettingsAndPlacement) {
    const auto r = titled(
        report(reportPage("Page1", band("TfrxReportTitle", "ReportTitle1", "40", "Top=\"10\"", memo("Memo1", "a")) +
                                       band("TfrxMasterData", "MasterData1", "20", "Top=\"60\"") +
                                       band("TfrxMasterData", "MasterData2", "20", "Top=\"90\""))),
        QStringLiteral("出库单"));
    const auto added = addedTitles(*r, QStringLiteral("出库单"));
    ASSERT_EQ(added.size(), 1u);
    const TfrxMemoView& m = *added[0].first;
    EXPECT_EQ(m.name(), "Memo2");
    EXPECT_EQ(m.align(), TfrxAlign::Center);
    EXPECT_EQ(m.hAlign, TfrxHAlign::Center);
    EXPECT_EQ(m.vAlign, TfrxVAlign::Center);
    EXPECT_DOUBLE_EQ(m.font().pointSize(), 16);
    EXPECT_EQ(m.font().style, fsBold);
    EXPECT_EQ(m.font().name, "Arial");
    EXPECT_EQ(QRectF(m.left(), m.top(), m.width(), m.height()), QRectF(0, 0, 0, 28));
    EXPECT_TRUE(m.visible());

    // Prepared: as wide as its text and centred on the band.
    ASSERT_TRUE(r->PrepareReport());
    const TextItem* item = nullptr;
    for (const PageItem& i : r->PreparedPages().pages[0].items) {
        if (auto* t = std::get_if<TextItem>(&i); t && t->objectName == m.name())
            item = t;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, "出库单");
    EXPECT_GT(item->rect.width(), 20);
    EXPECT_NEAR(item->rect.center().x(), 10 * UnitsPerMm + 718.0 / 2, 0.5);
    EXPECT_TRUE(item->font.bold());
    EXPECT_DOUBLE_EQ(item->font.pointSizeF(), 16);
}

TEST(Titles, OnAPageWithoutBandsTheTitleSitsAtTheTopLeftCorner) {
    const auto r = titled(report(reportPage("Page1", memo("Other", "x", "Top=\"100\""))), QStringLiteral("出库单"));
    ASSERT_TRUE(r->PrepareReport());
    const TextItem* item = nullptr;
    for (const PageItem& i : r->PreparedPages().pages[0].items) {
        if (auto* t = std::get_if<TextItem>(&i); t && t->text == QStringLiteral("出库单"))
            item = t;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_NEAR(item->rect.left(), 10 * UnitsPerMm, 0.01);
    EXPECT_NEAR(item->rect.top(), 10 * UnitsPerMm, 0.01);
}
