// The first report of a run is laid out like every later one: the font substitutes that painting uses are in place
// before the engine measures its first text. Under ctest each test runs in a process of its own, so the report
// prepared here is the first of its process.

#include "report/TfrxReport.h"
#include "report/render/FontSubstitution.h"

#include <gtest/gtest.h>

using namespace qrx::report;

namespace {

struct Measured {
    QRectF phone;
    QRectF note;
};

Measured prepareOnce() {
    // A title with a phone number that sizes its box to the text and a note that stretches to its lines, in the
    // Windows font names templates use.
    const QByteArray fr3 =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\"><TfrxReportPage Name=\"Page1\" "
        "PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
        "BottomMargin=\"10\"><TfrxReportTitle Name=\"Title1\" Left=\"0\" Top=\"0\" Width=\"718\" Height=\"60\" "
        "Stretched=\"True\"><TfrxMemoView Name=\"Phone\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\" "
        "AutoWidth=\"True\" Font.Name=\"微软雅黑\" Font.Height=\"-16\" Font.Charset=\"134\" ParentFont=\"False\" "
        "Text=\"电话：0571-88886666 "
        "Tel 0571 88886666\"/><TfrxMemoView Name=\"Note\" Left=\"0\" Top=\"30\" Width=\"160\" Height=\"20\" "
        "StretchMode=\"smActualHeight\" Font.Name=\"Tahoma\" Font.Height=\"-13\" ParentFont=\"False\" "
        "Text=\"备注：请于七日内付款，逾期按合同"
        "约定处理。Please pay within seven days; late payment follows the contract.\"/></TfrxReportTitle>"
        "</TfrxReportPage></TfrxReport>";
    TfrxReport report;
    EXPECT_TRUE(report.loadFromData(fr3)) << report.messages().join(u'\n').toStdString();
    EXPECT_TRUE(report.PrepareReport());
    Measured m;
    for (const PageItem& item : report.PreparedPages().pages.at(0).items) {
        if (auto* t = std::get_if<TextItem>(&item)) {
            if (t->objectName == u"Phone")
                m.phone = t->rect;
            else if (t->objectName == u"Note")
                m.note = t->rect;
        }
    }
    return m;
}

} // namespace

TEST(FirstReport, IsMeasuredWithTheSameFontsAsTheNext) {
    const Measured first = prepareOnce();
    installFontSubstitutions(); // what painting a page does, at the latest
    const Measured later = prepareOnce();
    ASSERT_GT(later.phone.width(), 20);
    EXPECT_NEAR(first.phone.width(), later.phone.width(), 0.01);
    EXPECT_NEAR(first.note.height(), later.note.height(), 0.01);
}
