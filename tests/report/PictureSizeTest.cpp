// Pictures are decoded and kept at the resolution their box can show, not the size of the files given: a camera
// photo in a small box of every row costs what the box shows, in memory and in the PDF.

#include "RenderFixtures.h"
#include "report/ReportLimits.h"
#include "report/TfrxReport.h"
#include "report/model/PictureFit.h"
#include "report/model/TfrxViews.h"
#include "report/render/ReportExport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace qrx::report;
using namespace qrx::report::testing;

namespace {

// A photo-like picture: smooth colours with a frame of one colour on each side, to see what part was kept.
QImage photo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 120, 200));
    gradient.setColorAt(1, QColor(220, 180, 40));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(0, 0, size.width() / 10, size.height()), Qt::red);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QSize atMostDpi(QSizeF units) {
    const double scale = limits::MaxPictureDpi / UnitsPerInch;
    return QSize(int(std::ceil(units.width() * scale)), int(std::ceil(units.height() * scale)));
}

} // namespace

TEST(PictureSize, DecodedAtWhatTheBoxShows) {
    const QImage big = photo(QSize(4000, 3000));
    const QByteArray jpeg = encoded(big, "JPG");
    const QByteArray png = encoded(photo(QSize(1200, 900)), "PNG");
    const struct {
        const char* what;
        QByteArray bytes;
        PictureBox box;
        QSize size;
    } cases[] = {
        {"JPEG stretched keeping its aspect", jpeg, {{100, 75}, true, true, false}, atMostDpi({100, 75})},
        {"JPEG in a box of another shape", jpeg, {{100, 100}, true, true, false}, QSize(313, 234)},
        {"JPEG stretched to the box", jpeg, {{100, 50}, true, false, false}, atMostDpi({100, 50})},
        {"PNG stretched", png, {{100, 75}, true, true, false}, atMostDpi({100, 75})},
        {"a small picture is not enlarged",
         encoded(photo(QSize(80, 60)), "PNG"),
         {{400, 300}, true, true, false},
         QSize(80, 60)},
        {"unstretched: the part the box shows", jpeg, {{100, 75}, false, true, false}, QSize(100, 75)},
        {"unstretched and centred", jpeg, {{100, 75}, false, true, true}, QSize(100, 75)},
        {"a box past any size", png, {{1e300, 1e300}, true, true, false}, QSize(1200, 900)},
        {"a box past any size, unstretched", png, {{1e300, 75}, false, true, false}, QSize(1200, 75)},
        {"a box of no number", png, {{qQNaN(), 75}, true, false, false}, QSize(1200, 235)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const QImage image = decodePictureForBox(c.bytes, c.box, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_EQ(image.size(), c.size);
    }
    // The unstretched picture keeps its top left (the red side) or, centred, its middle.
    EXPECT_EQ(decodePictureForBox(jpeg, {{100, 75}, false, true, false}).pixelColor(50, 37).red() > 200, true);
    EXPECT_LT(decodePictureForBox(jpeg, {{100, 75}, false, true, true}).pixelColor(50, 37).red(), 200);
    EXPECT_TRUE(decodePictureForBox("not a picture", {{100, 75}}).isNull());
}

TEST(PictureSize, PictureRowsPrintAtTheBoxResolution) {
    // Twenty rows, each a 4000 × 3000 photo in a 100 × 75 box, as bills with product photos come.
    const QByteArray jpeg = encoded(photo(QSize(4000, 3000)), "JPG");
    qrx::MemTable table(QStringLiteral("FDM_Print1"));
    std::vector<qrx::MemTable::Row> rows;
    for (int i = 1; i <= 20; ++i)
        rows.push_back({QVariant(QStringLiteral("item %1").arg(i)), QVariant(jpeg)});
    table.open({{QStringLiteral("name"), qrx::FieldType::String}, {QStringLiteral("图片"), qrx::FieldType::Blob}},
               std::move(rows));
    TfrxDBDataset dataSet(QStringLiteral("frxDBDataset1"), &table);
    TfrxReport report;
    report.addDataSet(&dataSet);
    ASSERT_TRUE(report.loadFromData(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\"><TfrxReportPage Name=\"Page1\" "
        "PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
        "BottomMargin=\"10\"><TfrxMasterData Name=\"Data1\" Top=\"0\" Height=\"80\" Width=\"718\" "
        "DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"><TfrxMemoView Name=\"Name\" Left=\"0\" Top=\"0\" "
        "Width=\"200\" Height=\"20\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/><TfrxPictureView Name=\"Pic\" "
        "Left=\"300\" Top=\"0\" Width=\"100\" Height=\"75\" DataField=\"图片\" DataSetName=\"frxDBDataset1\"/>"
        "</TfrxMasterData></TfrxReportPage></TfrxReport>"));
    ASSERT_TRUE(report.PrepareReport()) << report.messages().join(u'\n').toStdString();
    int pictures = 0;
    for (const PreparedPage& page : report.PreparedPages().pages) {
        for (const PageItem& item : page.items) {
            if (auto* p = std::get_if<PictureItem>(&item)) {
                ++pictures;
                EXPECT_EQ(p->image.size(), atMostDpi({100, 75}));
            }
        }
    }
    EXPECT_EQ(pictures, 20);

    // In the PDF: twenty pictures of the box's pixels, and a document that follows the boxes.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("photos.pdf"));
    exportPdf(report.PreparedPages(), pdf);
    EXPECT_LT(QFileInfo(pdf).size(), 20 * jpeg.size() / 10) << "one photo is " << jpeg.size() << " bytes";
    const ToolResult list = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!list.found)
        GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    // page num type width height ...
    static const QRegularExpression line(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)"),
                                         QRegularExpression::MultilineOption);
    int listed = 0;
    for (auto it = line.globalMatch(list.output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ++listed;
        EXPECT_LE(m.captured(1).toInt(), atMostDpi({100, 75}).width()) << list.output.toStdString();
        EXPECT_LE(m.captured(2).toInt(), atMostDpi({100, 75}).height());
    }
    EXPECT_GE(listed, 1) << list.output.toStdString();
}

TEST(PictureSize, TemplatePicturesAreKeptAtWhatTheirBoxShows) {
    // The template's own picture, read before or after its box, stretched or not.
    const QByteArray png = encoded(photo(QSize(1200, 900)), "PNG");
    const QByteArray content = QByteArray("\x09TPngImage") + png;
    QByteArray stream = QByteArray("\x04") + "Data" + QByteArray("\x0A");
    char length[4];
    qToLittleEndian<qint32>(qint32(content.size()), length);
    stream += QByteArray(length, 4) + content + QByteArray(1, '\0');
    const QByteArray propData = "Picture.PropData=\"" + stream.toHex().toUpper() + "\"";
    const struct {
        const char* what;
        QByteArray attributes;
        QSize size;
    } cases[] = {
        {"box first", "Width=\"100\" Height=\"75\" " + propData, atMostDpi({100, 75})},
        {"picture first", propData + " Width=\"100\" Height=\"75\"", atMostDpi({100, 75})},
        {"unstretched", propData + " Stretched=\"False\" Width=\"100\" Height=\"75\"", QSize(100, 75)},
        {"sized by its band", propData + " Align=\"baClient\" Width=\"100\" Height=\"75\"", QSize(1200, 900)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TfrxReport report;
        ASSERT_TRUE(report.loadFromData("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\">"
                                        "<TfrxReportPage Name=\"Page1\"><TfrxReportTitle Name=\"T\" Height=\"80\" "
                                        "Width=\"718\"><TfrxPictureView Name=\"Logo\" " +
                                        c.attributes + "/></TfrxReportTitle></TfrxReportPage></TfrxReport>"));
        auto* logo = dynamic_cast<TfrxPictureView*>(report.FindObject(QStringLiteral("Logo")));
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->picture.size(), c.size);
        ASSERT_TRUE(report.PrepareReport()) << report.messages().join(u'\n').toStdString();
        for (const PageItem& item : report.PreparedPages().pages.at(0).items) {
            if (auto* p = std::get_if<PictureItem>(&item)) {
                EXPECT_LE(p->image.width(), std::max(c.size.width(), atMostDpi(p->rect.size()).width()));
            }
        }
    }
}
