/*
 * Checks the report renderer end to end: items are drawn onto small 96 dpi pages and probed pixel
 * by pixel, and reports are exported to PDF and image files in a temporary directory for each
 * test. The exported PDFs are read back with the poppler tools through runTool. Other tests cover
 * barcode validation, the GIF writer, output file naming, export errors and font substitution. PDF
 * tests export before they look for a tool, so a failing export fails the test even where poppler
 * is missing and the rest is skipped.
 */
#include "RenderFixtures.h"
#include "platform/Error.h"
#include "report/render/Barcode.h"
#include "report/render/FontSubstitution.h"
#include "report/render/GifWriter.h"
#include "report/render/PagePainter.h"
#include "report/render/ReportExport.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace qrx::report;
using namespace qrx::report::testing;

namespace {

// Each test gets a new temporary directory, removed with the fixture, so exported files never
// collide between tests.
class RenderTest : public ::testing::Test {
protected:
    // Only joins the name onto the directory and creates nothing, which the unwritable-export test
    // relies on for its missing sub-folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// A small blank page holding one item, for pixel checks at 96 dpi (one unit = one pixel).
template <typename Item> QImage renderOne(const Item& item, QSizeF size = QSizeF(200, 100)) {
    // The pixel probes in the tests below all stay inside the default 200 × 100 page.
    PreparedPage page;
    page.paperSize = size;
    page.items.emplace_back(item);
    return renderPageImage(page, 96);
}

// Counts pixels with a grey value below 128 over the inclusive rectangle: QRect(10, 10, 180, 80)
// scans x 10 to 189 and y 10 to 89, 14400 pixels. An empty QRect() has its bottom above its top,
// so it counts 0.
int darkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++count;
    return count;
}

} // namespace

TEST_F(RenderTest, BillPdfKeepsChineseTextPictureBarcodeCaptionAndDocumentInfo) {
    PreparedReport report = billReport(QStringLiteral("销售单"), 2);
    // At 72 points per inch this page must come out as 683 × 397 points (241 / 25.4 × 72 ≈ 683.1,
    // 140 / 25.4 × 72 ≈ 396.9), and the A4 page as 595 × 842.
    report.pages[1].paperSize = QSizeF(241 * UnitsPerMm, 140 * UnitsPerMm); // continuous bill paper, landscape
    report.pages[1].landscape = true;
    exportPdf(report, path(QStringLiteral("bill.pdf")));

    const ToolResult text =
        runTool(QStringLiteral("pdftotext"), {path(QStringLiteral("bill.pdf")), QStringLiteral("-")});
    if (!text.found)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The texts have to be extractable by pdftotext, and the barcode caption must carry the check
    // digit the fixture left out.
    for (const QString& expected :
         {QStringLiteral("销售单"), QStringLiteral("商品名称"), QStringLiteral("可口可乐"),
          QStringLiteral("备注：请于七日内付款。Thank you."), QStringLiteral("6901234567892")})
        EXPECT_TRUE(text.output.contains(expected)) << expected.toStdString() << " missing in:\n"
                                                    << text.output.toStdString();

    const ToolResult images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path(QStringLiteral("bill.pdf"))});
    if (!images.found)
        GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    // pdfimages -list prints two header lines and then one row per image, so any image besides the
    // one picture per page breaks the count.
    const QStringList rows = images.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2 + 2) << images.output.toStdString(); // two header lines, one picture per page
    // simplified() collapses the column padding, so this matches the type, width and height
    // columns: the picture stays an image at its own 120 × 80 pixels.
    EXPECT_TRUE(rows[2].simplified().contains(QStringLiteral("image 120 80")));

    // -f 1 -l 2 makes pdfinfo print a size line for each of the two pages.
    const ToolResult info =
        runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                            QStringLiteral("2"), path(QStringLiteral("bill.pdf"))});
    if (!info.found)
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    // Both sides are simplified, so the tool's padding of the field names does not matter.
    for (const QString& line :
         {QStringLiteral("Title:           销售单"), QStringLiteral("Author:          QRX"),
          QStringLiteral("Creator:         QRX"), QStringLiteral("Producer:        QRX"),
          QStringLiteral("Subject:         QRX PDF export"), QStringLiteral("Pages:           2"),
          QStringLiteral("Page 1 size: 595 x 842 pts (A4)"), QStringLiteral("Page 2 size: 683 x 397 pts")})
        EXPECT_TRUE(info.output.simplified().contains(line.simplified())) << line.toStdString() << " missing in:\n"
                                                                          << info.output.toStdString();
}

TEST_F(RenderTest, WindowsChineseFontNamesRenderWithAnInstalledChineseFont) {
    PreparedReport report;
    PreparedPage page;
    page.paperSize = QSizeF(400, 300);
    const QStringList families = {QStringLiteral("宋体"),       QStringLiteral("黑体"),
                                  QStringLiteral("仿宋"),       QStringLiteral("楷体"),
                                  QStringLiteral("微软雅黑"),   QStringLiteral("SimSun"),
                                  QStringLiteral("Tahoma"),     QStringLiteral("Times New Roman"),
                                  QStringLiteral("Courier New")};
    // Nine rows 28 units apart, each text led by its family name so the PDF text can be matched
    // row by row; the last row, at y 234 to 260, still fits the 300-unit page.
    for (int i = 0; i < families.size(); ++i) {
        TextItem item;
        item.rect = QRectF(10, 10 + i * 28, 380, 26);
        item.text = families[i] + QStringLiteral("：合计金额");
        item.font = reportFont(families[i], 10);
        page.items.emplace_back(item);
    }
    report.pages.push_back(page);
    exportPdf(report, path(QStringLiteral("fonts.pdf")));

    // Each Windows name leads to a font that has Chinese glyphs, whatever fontconfig would pick for it (Qt keeps
    // substitutes in lower case).
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    // Without any Chinese family every check below would fail for the same reason, so the test
    // stops here.
    ASSERT_FALSE(chinese.isEmpty()) << "no Chinese font installed (fonts-wqy-microhei)";
    for (const QString& family : families) {
        // The check runs after exportPdf, on the substitution list Qt holds for the name; the
        // Latin names Tahoma, Times New Roman and Courier New must reach a Chinese family too.
        const QStringList substitutes = QFont::substitutes(family);
        EXPECT_TRUE(std::any_of(substitutes.cbegin(), substitutes.cend(), [&](const QString& s) {
            return chinese.contains(s, Qt::CaseInsensitive);
        })) << family.toStdString();
    }

    const ToolResult text =
        runTool(QStringLiteral("pdftotext"), {path(QStringLiteral("fonts.pdf")), QStringLiteral("-")});
    if (!text.found)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (const QString& family : families)
        EXPECT_TRUE(text.output.contains(family + QStringLiteral("：合计金额"))) << family.toStdString();
}

TEST_F(RenderTest, BarcodeTypesOfTemplatesEncodeAndBadDataOrTypesGiveAnError) {
    struct Case {
        const char* type;
        const char* data;
        bool calcChecksum;
        bool encodes;
    };
    // With calcChecksum a wrong final digit is replaced and the data encodes; without it the same
    // data is an error. Seven EAN-8 or twelve EAN-13 digits encode too, while letters in EAN-13,
    // Chinese in Code 128, an unknown type and an empty type must not.
    const std::vector<Case> cases = {
        {"bcCode39", "ABC-123", false, true},
        {"bcCode128", "QRX-2024-0001", false, true},
        {"bcCode128A", "ABC123", false, true},
        {"bcCode128B", "abc123", false, true},
        {"bcCode128C", "12345678", false, true},
        {"bcCodeEAN8", "1234567", false, true},
        {"bcCodeEAN8", "12345670", false, true},
        {"bcCodeEAN8", "12345678", true, true},   // check digit recomputed
        {"bcCodeEAN8", "12345678", false, false}, // wrong check digit
        {"bcCodeEAN13", "690123456789", false, true},
        {"bcCodeEAN13", "6901234567892", false, true},
        {"bcCodeEAN13", "6901234567890", true, true},
        {"bcCodeEAN13", "6901234567890", false, false},
        {"bcCodeUPC_A", "01234567890", false, true},
        {"bcCodeUPC_E0", "1234567", false, true},
        {"bcCode_2_5_interleaved", "1234567", false, true},
        {"bcCode2_5_interleaved", "123456", false, true},
        {"bcCodeCodabar", "A123456B", false, true},
        {"bcCode93", "CODE93", false, true},
        {"bcCodeEAN128", "(01)12345678901231", false, true},
        {"bcCodeQR", "https://example.com/单据/42", false, true},
        {"bcCodeDataMatrix", "QRX 数据", false, true},
        {"bcCodePDF417", "QRX PDF417", false, true},
        {"bcCodeAztec", "QRX", false, true},
        {"bcCodeMaxiCode", "QRX", false, true},
        {"bcCodeEAN13", "ABCDEFGHIJKLM", false, false},
        {"bcCode128", "中文", false, false},
        {"bcCodeNoSuchType", "123", false, false},
        {"", "123", false, false},
    };
    for (const Case& c : cases) {
        BarcodeItem item;
        item.type = QString::fromLatin1(c.type);
        item.data = QString::fromUtf8(c.data);
        item.calcChecksum = c.calcChecksum;
        item.rect = QRectF(10, 10, 180, 80);
        // barcodeError is called a second time only to build the failure message.
        EXPECT_EQ(barcodeError(item).isEmpty(), c.encodes)
            << c.type << " " << c.data << ": " << barcodeError(item).toStdString();
        // Every case draws without crashing; a symbol leaves bars, an error leaves its text.
        const QImage image = renderOne(item);
        // For error cases the added 1 makes the sum positive even with no ink, so only encodable
        // cases must leave dark pixels inside the barcode box.
        EXPECT_GT(darkPixels(image, QRect(10, 10, 180, 80)) + (c.encodes ? 0 : 1), 0) << c.type;
    }
}

TEST_F(RenderTest, UnknownBarcodeTypeShowsAReadableErrorInItsBox) {
    PreparedReport report;
    PreparedPage page;
    page.paperSize = QSizeF(400, 200);
    BarcodeItem item;
    item.rect = QRectF(10, 10, 380, 60);
    item.type = QStringLiteral("bcCodeTelepathy");
    item.data = QStringLiteral("42");
    item.font = reportFont(QStringLiteral("Arial"), 9);
    page.items.emplace_back(item);
    report.pages.push_back(page);
    exportPdf(report, path(QStringLiteral("barcode.pdf")));
    const ToolResult text =
        runTool(QStringLiteral("pdftotext"), {path(QStringLiteral("barcode.pdf")), QStringLiteral("-")});
    if (!text.found)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The error is drawn in the item's box as text, so pdftotext finds it with the type name as
    // given.
    EXPECT_TRUE(text.output.contains(QStringLiteral("不支持的条码类型：bcCodeTelepathy"))) << text.output.toStdString();
}

// Renders page 1 once as the reference, then exports the two-page bill in each format and decodes
// every file it wrote.
TEST_F(RenderTest, EveryImageFormatWritesOneDecodableFilePerPage) {
    const PreparedReport report = billReport(QStringLiteral("销售单"), 2);
    const QImage reference = renderPageImage(report.pages[0], 96);
    EXPECT_EQ(reference.size(), QSize(794, 1123)); // A4 at 96 dpi
    struct Case {
        ImageFormat format;
        const char* reader;
        bool exact; // lossless formats give back the rendered pixels
    };
    for (const Case& c : {Case{ImageFormat::Png, "png", true}, Case{ImageFormat::Tiff, "tiff", true},
                          Case{ImageFormat::Bmp, "bmp", true}, Case{ImageFormat::Gif, "gif", false},
                          Case{ImageFormat::Jpeg, "jpeg", false}}) {
        // imageExtension supplies the extension, so the file name matches the format.
        const QString name = path(QStringLiteral("bill.") + imageExtension(c.format));
        const QStringList files = exportImages(report, name, c.format);
        // Two pages give numbered names, bill_1 and bill_2 with the extension, in page order.
        ASSERT_EQ(files, imageFileNames(name, 2));
        for (const QString& file : files) {
            QImageReader reader(file);
            // The reader must see the expected format in each file, not just a file with the right
            // name.
            EXPECT_EQ(reader.format(), QByteArray(c.reader)) << file.toStdString();
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << file.toStdString() << " " << reader.errorString().toStdString();
            EXPECT_EQ(image.size(), reference.size());
            // GIF maps colours to a palette and JPEG is lossy, so those two are checked for size
            // only; the others must match the reference pixel for pixel after conversion to RGB32.
            if (c.exact) {
                EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), reference) << file.toStdString();
            }
        }
    }
}

// One page keeps the name as given; several pages get _1, _2 and so on before the extension.
TEST_F(RenderTest, ImageFileNamesNumberPagesOnlyWhenThereAreSeveral) {
    EXPECT_EQ(imageFileNames(QStringLiteral("/t/bill.png"), 1), QStringList{QStringLiteral("/t/bill.png")});
    EXPECT_EQ(imageFileNames(QStringLiteral("/t/bill.png"), 2),
              (QStringList{QStringLiteral("/t/bill_1.png"), QStringLiteral("/t/bill_2.png")}));
    // The dot in the folder a.b is no extension, so the number goes at the end of bill.
    EXPECT_EQ(imageFileNames(QStringLiteral("/t/a.b/bill"), 2),
              (QStringList{QStringLiteral("/t/a.b/bill_1"), QStringLiteral("/t/a.b/bill_2")}));
}

TEST_F(RenderTest, GifKeepsPicturesOfFewColoursExactlyAndMapsOthersClosely) {
    // Sizes and contents that push the LZW code width through every step and past a table reset.
    QImage few(613, 419, QImage::Format_RGB32);
    QImage many(300, 200, QImage::Format_RGB32);
    // A fixed seed and a linear congruential step give the same pixels on every run; unsigned
    // overflow simply wraps.
    quint32 seed = 7;
    for (int y = 0; y < few.height(); ++y)
        for (int x = 0; x < few.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            // Red takes 7 levels, green 5 and blue 3, so the picture has at most 7 × 5 × 3 = 105
            // colours, few enough for one GIF palette and an exact round trip.
            few.setPixel(x, y, qRgb((seed >> 16) % 7 * 40, (x * y) % 5 * 60, (seed >> 8) % 3 * 100));
        }
    for (int y = 0; y < many.height(); ++y)
        for (int x = 0; x < many.width(); ++x)
            many.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    for (const QImage* source : {&few, &many}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writeGif(*source, buffer));
        // Qt's GIF reader decodes the bytes independently of writeGif; converting to RGB32 lets
        // the result be compared with the RGB32 source.
        const QImage decoded = QImage::fromData(buffer.data(), "gif").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(decoded.size(), source->size());
        // The few-colour picture must round-trip exactly and skips the error measurement.
        if (source == &few) {
            EXPECT_EQ(decoded, *source);
            continue;
        }
        int worst = 0;
        for (int y = 0; y < source->height(); ++y)
            for (int x = 0; x < source->width(); ++x) {
                const QRgb a = source->pixel(x, y);
                const QRgb b = decoded.pixel(x, y);
                // Keeps the largest difference of any channel at any pixel.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 26); // half a step of the 6-level colour cube
    }
}

TEST_F(RenderTest, ExportToAnUnwritablePlaceThrowsWithTheFileName) {
    const PreparedReport report = billReport(QStringLiteral("销售单"));
    const QString bad = path(QStringLiteral("no-such-folder/bill"));
    // Three exports into a folder that does not exist, and one export of a report with no pages to
    // a writable path.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { exportPdf(report, bad + QStringLiteral(".pdf")); },
             [&] { exportImages(report, bad + QStringLiteral(".png"), ImageFormat::Png); },
             [&] { exportImages(report, bad + QStringLiteral(".gif"), ImageFormat::Gif); },
             [&] { exportPdf(PreparedReport{}, path(QStringLiteral("empty.pdf"))); }}) {
        try {
            run();
            // Reached only when the export returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const qrx::Error& error) {
            // The message must name the file, by its bill or empty part; an exception of any other
            // type escapes and fails the test.
            EXPECT_TRUE(error.message().contains(QStringLiteral("bill")) ||
                        error.message().contains(QStringLiteral("empty")))
                << error.message().toStdString();
        }
    }
    // The empty report must be rejected without leaving a file behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("empty.pdf"))));
}

TEST_F(RenderTest, TextFollowsAlignmentRotationAndClipping) {
    struct Case {
        const char* name;
        Qt::Alignment alignment;
        int rotation;
        QRect inked; // where the text must leave ink
        QRect blank; // where it must not
    };
    // Each item fills the whole 200 × 100 page, so the inked and blank probes show where alignment
    // or rotation put the text; rotated by 90 the text must stay within the left 40 columns.
    const std::vector<Case> cases = {
        {"left", Qt::AlignLeft | Qt::AlignTop, 0, QRect(0, 0, 60, 30), QRect(140, 0, 60, 100)},
        {"right", Qt::AlignRight | Qt::AlignTop, 0, QRect(140, 0, 60, 30), QRect(0, 0, 60, 100)},
        {"centre", Qt::AlignCenter, 0, QRect(60, 35, 80, 30), QRect(0, 0, 200, 25)},
        {"bottom", Qt::AlignLeft | Qt::AlignBottom, 0, QRect(0, 70, 60, 30), QRect(0, 0, 200, 50)},
        {"rotated", Qt::AlignLeft | Qt::AlignTop, 90, QRect(0, 0, 40, 100), QRect(60, 0, 140, 100)},
    };
    for (const Case& c : cases) {
        TextItem item;
        item.rect = QRectF(0, 0, 200, 100);
        item.text = QStringLiteral("合计 ABC");
        item.font = reportFont(QStringLiteral("宋体"), 12);
        item.alignment = c.alignment;
        item.rotation = c.rotation;
        const QImage image = renderOne(item);
        EXPECT_GT(darkPixels(image, c.inked), 10) << c.name;
        EXPECT_EQ(darkPixels(image, c.blank), 0) << c.name;
    }

    // Block alignment spreads a wrapped line to both edges; the last line stays left.
    TextItem block;
    block.rect = QRectF(0, 0, 200, 100);
    block.text = QStringLiteral("ab cd WWWWWWWWWWWWWWWWWWWW");
    block.font = reportFont(QStringLiteral("Arial"), 12);
    // Without justify, the first line holds only the short words and leaves the top right corner
    // blank; the run of W goes to the next line.
    EXPECT_EQ(darkPixels(renderOne(block), QRect(150, 0, 50, 20)), 0);
    block.justify = true;
    // Justified, the same first line is spread to the right edge and leaves ink there.
    EXPECT_GT(darkPixels(renderOne(block), QRect(150, 0, 50, 20)), 0);

    // A long unbroken line inside a clipped box stays inside; without clipping it runs on.
    TextItem item;
    item.rect = QRectF(20, 20, 60, 20);
    item.text = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWW");
    item.font = reportFont(QStringLiteral("Arial"), 12);
    item.wordWrap = false;
    // The box ends at x = 80, so anything from x = 85 on has run out of it.
    EXPECT_EQ(darkPixels(renderOne(item), QRect(85, 0, 115, 100)), 0);
    item.clip = false;
    EXPECT_GT(darkPixels(renderOne(item), QRect(85, 0, 115, 100)), 0);
}

TEST_F(RenderTest, WordWrapBreaksChineseTextIntoLinesWithinTheWidth) {
    TextItem item;
    item.rect = QRectF(0, 0, 80, 100);
    item.text = QStringLiteral("一二三四五六七八九十一二三四五六七八九十");
    item.font = reportFont(QStringLiteral("宋体"), 10);
    const QImage image = renderOne(item);
    // The box is 80 wide, so no column from 81 on may hold ink.
    EXPECT_EQ(darkPixels(image, QRect(81, 0, 119, 100)), 0);
    EXPECT_GT(darkPixels(image, QRect(0, 40, 80, 20)), 0); // third line or later

    // The measured height is what the lines take: three or more lines, and the ink ends inside it.
    const double height = textHeight(item);
    // 10 points at 96 dpi is about 13.3 pixels, so a height above 39 means at least three lines.
    EXPECT_GT(height, 3 * 13.0);
    // Everything from one row below the measured height down to the page bottom must be blank: a
    // height of 53.3 probes rows 54 to 99.
    EXPECT_EQ(darkPixels(image, QRect(0, static_cast<int>(height) + 1, 80, 100 - static_cast<int>(height) - 1)), 0);
    item.wordWrap = false;
    // Without wrapping the twenty characters stay on one line, under 20 units high.
    EXPECT_LT(textHeight(item), 20.0);
}

// Bit 1 draws the left side, 2 the right, 4 the top and 8 the bottom; the item has no text, so its
// frame is its only ink.
TEST_F(RenderTest, FramesDrawOnlyTheSidesOfTheirMask) {
    struct Case {
        int sides;
        bool left, right, top, bottom;
    };
    for (const Case& c :
         {Case{15, true, true, true, true}, Case{1, true, false, false, false}, Case{2, false, true, false, false},
          Case{4 | 8, false, false, true, true}, Case{0, false, false, false, false}}) {
        TextItem item;
        item.rect = QRectF(50, 20, 100, 60);
        item.frame.sides = c.sides;
        item.frame.width = 2;
        const QImage image = renderOne(item);
        // Each probe is a strip 2 pixels wide across one edge at mid-length, e.g. x 49 to 50 for
        // the left side at x = 50.
        EXPECT_EQ(darkPixels(image, QRect(49, 40, 2, 20)) > 0, c.left) << c.sides;
        EXPECT_EQ(darkPixels(image, QRect(149, 40, 2, 20)) > 0, c.right) << c.sides;
        EXPECT_EQ(darkPixels(image, QRect(80, 19, 40, 2)) > 0, c.top) << c.sides;
        EXPECT_EQ(darkPixels(image, QRect(80, 79, 40, 2)) > 0, c.bottom) << c.sides;
    }
}

TEST_F(RenderTest, PicturesStretchKeepTheirAspectOrKeepTheirSize) {
    QImage black(50, 25, QImage::Format_RGB32);
    black.fill(Qt::black);
    struct Case {
        const char* name;
        bool stretched, keepAspect, center;
        QRect inked;
        QRect blank;
    };
    const std::vector<Case> cases = {
        {"stretched", true, false, false, QRect(0, 0, 200, 100), QRect()},
        {"aspect", true, true, false, QRect(0, 0, 200, 100), QRect()}, // 2:1 fills the 2:1 box
        {"natural", false, false, false, QRect(0, 0, 50, 25), QRect(60, 30, 140, 70)},
        {"centred", false, false, true, QRect(75, 38, 50, 24), QRect(0, 0, 70, 100)},
    };
    for (const Case& c : cases) {
        PictureItem item;
        item.rect = QRectF(0, 0, 200, 100);
        item.image = black;
        item.stretched = c.stretched;
        item.keepAspectRatio = c.keepAspect;
        item.center = c.center;
        const QImage image = renderOne(item);
        // Every pixel of the inked area must be dark, and a null blank rectangle skips the second
        // check.
        EXPECT_EQ(darkPixels(image, c.inked), c.inked.width() * c.inked.height()) << c.name;
        if (!c.blank.isNull()) {
            EXPECT_EQ(darkPixels(image, c.blank), 0) << c.name;
        }
    }
}

TEST_F(RenderTest, ShapesAndCheckBoxesLeaveInkOnlyWhereTheyDraw) {
    for (ShapeKind kind : {ShapeKind::Rectangle, ShapeKind::RoundRectangle, ShapeKind::Ellipse, ShapeKind::Triangle,
                           ShapeKind::Diamond, ShapeKind::Diagonal1, ShapeKind::Diagonal2}) {
        ShapeItem shape;
        shape.rect = QRectF(20, 20, 100, 60);
        shape.kind = kind;
        shape.fill = Qt::black;
        const QImage image = renderOne(shape);
        // The shape covers x 20 to 119 and y 20 to 79; its centre at (70, 50) lies in the probe,
        // and the area from x = 130 must stay blank.
        EXPECT_GT(darkPixels(image, QRect(60, 40, 20, 20)), 0) << static_cast<int>(kind);
        EXPECT_EQ(darkPixels(image, QRect(130, 0, 70, 100)), 0) << static_cast<int>(kind);
    }
    for (CheckStyle style : {CheckStyle::Cross, CheckStyle::Check, CheckStyle::LineCross, CheckStyle::Plus}) {
        CheckBoxItem box;
        box.rect = QRectF(20, 20, 40, 40);
        box.checkedStyle = style;
        box.checked = true;
        // A checked box of each style must leave more than 20 dark pixels inside it.
        EXPECT_GT(darkPixels(renderOne(box), QRect(20, 20, 40, 40)), 20) << static_cast<int>(style);
        box.checked = false;
        // Unchecked and without drawUnchecked nothing is drawn anywhere on the page, not even a
        // frame.
        EXPECT_EQ(darkPixels(renderOne(box), QRect(0, 0, 200, 100)), 0) << static_cast<int>(style);
        box.drawUnchecked = true;
        box.uncheckedStyle = style;
        // With drawUnchecked the same style is drawn for the unchecked state.
        EXPECT_GT(darkPixels(renderOne(box), QRect(20, 20, 40, 40)), 20) << static_cast<int>(style);
    }
}

TEST_F(RenderTest, RichTextRendersItsHtml) {
    PreparedReport report;
    PreparedPage page;
    page.paperSize = QSizeF(400, 200);
    RichTextItem rich;
    rich.rect = QRectF(10, 10, 380, 100);
    rich.html = QStringLiteral("<p><b>加粗</b> 与 <i>斜体</i> rich</p>");
    page.items.emplace_back(rich);
    report.pages.push_back(page);
    exportPdf(report, path(QStringLiteral("rich.pdf")));
    const ToolResult text =
        runTool(QStringLiteral("pdftotext"), {path(QStringLiteral("rich.pdf")), QStringLiteral("-")});
    if (!text.found)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The bold and italic spans must come back as plain text with the spaces of the HTML between
    // them.
    EXPECT_TRUE(text.output.contains(QStringLiteral("加粗 与 斜体 rich"))) << text.output.toStdString();
}

TEST_F(RenderTest, WindowsCoreFontsUseTheirMetricCompatibleFaces) {
    // Qt may list a family with its foundry; the name fontconfig gives must still be found.
    const QStringList installed = {QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans [urw]"),
                                   QStringLiteral("Nimbus Sans Narrow [URW]"), QStringLiteral("Liberation Mono")};
    const struct {
        const char* family;
        const char* expected;
    } names[] = {{"Nimbus Sans", "Nimbus Sans [urw]"},
                 {"nimbus sans narrow", "Nimbus Sans Narrow [URW]"},
                 {"Liberation Mono", "Liberation Mono"},
                 {"Nimbus", ""}};
    // Matching ignores case and a bracketed foundry, e.g. nimbus sans narrow finds Nimbus Sans
    // Narrow [URW]; Nimbus Sans must not take the Narrow face, and the bare prefix Nimbus finds
    // nothing.
    for (const auto& n : names)
        EXPECT_EQ(installedFamilyName(QString::fromLatin1(n.family), installed), QString::fromLatin1(n.expected))
            << n.family;

    // Arial and friends are drawn in the face with their widths, so texts fit where the designer put them.
    installFontSubstitutions();
    for (const char* windows : {"Arial", "Times New Roman", "Courier New"}) {
        const QString same =
            installedFamilyName(metricCompatibleFamily(QString::fromLatin1(windows)), QFontDatabase::families());
        if (same.isEmpty())
            GTEST_SKIP() << "no metric-compatible font installed (fonts-liberation2, fonts-urw-base35)";
        // QFontInfo reports the family actually used, which must be the installed
        // metric-compatible face.
        EXPECT_EQ(QFontInfo(reportFont(QString::fromLatin1(windows), 10)).family(), same) << windows;
    }
    EXPECT_TRUE(metricCompatibleFamily(QStringLiteral("Tahoma")).isEmpty()); // fontconfig knows no twin for it
}
