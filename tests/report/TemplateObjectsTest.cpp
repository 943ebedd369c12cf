// Rich text and barcode objects as templates store them: what the engine hands to the renderer.

#include "report/TfrxReport.h"

#include <QTextDocument>
#include <gtest/gtest.h>

using namespace qrx::report;

namespace {

QByteArray title(const QByteArray& objects) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\">"
                      "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                      "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                      "<TfrxReportTitle Name=\"Title1\" Top=\"0\" Height=\"200\" Width=\"718.1107\">") +
           objects + QByteArray("</TfrxReportTitle></TfrxReportPage></TfrxReport>");
}

// The designer's stream of a rich-text object: the RTF as the binary property "RichEdit".
QByteArray richPropData(const QByteArray& rtf) {
    QByteArray stream("\x08RichEdit\x0A", 10);
    const quint32 size = quint32(rtf.size());
    for (int i = 0; i < 4; ++i)
        stream += char((size >> (8 * i)) & 0xFF);
    stream += rtf;
    stream += '\0';
    return stream.toHex().toUpper();
}

struct OneRow {
    qrx::MemTable table{QStringLiteral("q")};
    TfrxDBDataset dataSet;
    TfrxReport report;

    OneRow(const QString& dataSetName, const QString& field, const QVariant& value) : dataSet(dataSetName, &table) {
        table.open({{field, qrx::FieldType::String}}, {{value}});
        report.addDataSet(&dataSet);
    }

    template <typename Item> const Item* prepare(const QByteArray& fr3, const QString& objectName) {
        EXPECT_TRUE(report.loadFromData(fr3)) << report.messages().join(u'\n').toStdString();
        EXPECT_TRUE(report.PrepareReport());
        for (const PageItem& item : report.PreparedPages().pages.at(0).items) {
            if (auto* it = std::get_if<Item>(&item); it && it->objectName == objectName)
                return it;
        }
        return nullptr;
    }
};

} // namespace

TEST(TemplateObjects, RichTextExpressionsAreExpandedInTheRtfKeepingTheirFormatting) {
    // Field names in quotes, string literals with markup characters, Cyrillic in the code page of the RTF, and a
    // value holding RTF's own special characters.
    OneRow row(QStringLiteral("FIBQuery2"), QStringLiteral("F_U_NAME"), QStringLiteral("ООО \"Ромашка\" {1} \\ <b>"));
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Arial CYR;}}\r\n"
                           "\\pard\\b\\f0\\fs20 [FIBQuery2.\"F_U_NAME\"]\\b0 , \\'e8 [IIF(1 = 1, 'a<b> & c', 'x')]"
                           "\\par\r\n}";
    const RichTextItem* item = row.prepare<RichTextItem>(
        title("<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"40\" PropData=\"" +
              richPropData(rtf) + "\"/>"),
        QStringLiteral("Rich1"));
    ASSERT_NE(item, nullptr);
    QTextDocument document;
    document.setHtml(item->html);
    EXPECT_EQ(document.toPlainText().trimmed(), QStringLiteral("ООО \"Ромашка\" {1} \\ <b>, и a<b> & c"))
        << item->html.toStdString();
    // The value takes the bold of the place it stands in; the text after it does not.
    EXPECT_TRUE(item->html.contains(QStringLiteral("font-weight:bold;\">ООО &quot;Ромашка&quot;")))
        << item->html.toStdString();
    EXPECT_TRUE(row.report.messages().isEmpty()) << row.report.messages().join(u'\n').toStdString();
}

TEST(TemplateObjects, RichTextEndsWithItsRtfGroup) {
    // The designer stores the RTF with a NUL after it; neither it nor anything else after the group is text.
    for (const QByteArray& after : {QByteArray(1, '\0'), QByteArray("\0\0\r\n", 4), QByteArray("junk")}) {
        SCOPED_TRACE(after.toHex().toStdString());
        OneRow row(QStringLiteral("q"), QStringLiteral("f"), QString());
        const RichTextItem* item = row.prepare<RichTextItem>(
            title("<TfrxRichView Name=\"Rich1\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"40\" PropData=\"" +
                  richPropData("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Total\\par}" + after) + "\"/>"),
            QStringLiteral("Rich1"));
        ASSERT_NE(item, nullptr);
        QTextDocument document;
        document.setHtml(item->html);
        EXPECT_EQ(document.toPlainText().trimmed(), QStringLiteral("Total")) << item->html.toStdString();
        EXPECT_FALSE(item->html.contains(QChar(0)));
    }
}

TEST(TemplateObjects, TwoDimensionalBarcodeTextStoredAsHexData) {
    // Newer designers keep a 2D code's text as UTF-16 hex; expressions in it are expanded like any text.
    OneRow row(QStringLiteral("Pay"), QStringLiteral("id"), QStringLiteral("号-7"));
    const QByteArray text = QStringLiteral("1234 [Pay.\"id\"]").toUtf8();
    QByteArray utf16;
    for (const QChar c : QString::fromUtf8(text))
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    const BarcodeItem* item = row.prepare<BarcodeItem>(
        title("<TfrxBarcode2DView Name=\"QR\" Left=\"0\" Top=\"0\" Width=\"84\" Height=\"84\" BarType=\"bcCodeQR\" "
              "ShowText=\"False\" HexData=\"" +
              utf16.toHex().toUpper() + "\" Zoom=\"1\"/>"),
        QStringLiteral("QR"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data, QStringLiteral("1234 号-7"));
}

TEST(TemplateObjects, LinearBarcodesTakeTheirModuleWidthFromTheZoom) {
    // One unit per module at zoom 1, as the designer lays bars out: 44 digits of Code 128 C are 277 modules, so
    // the object grows from the 79 units it was drawn with (for eight digits); sideways it grows downwards.
    const QString key = QStringLiteral("35240112345678000190550010000012341000012348");
    struct Case {
        const char* zoom;
        const char* rotation;
        QSizeF size;
    } cases[] = {{"1", "0", QSizeF(277, 45)}, {"2", "0", QSizeF(554, 45)}, {"1", "90", QSizeF(45, 277)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom + std::string(" ") + c.rotation);
        OneRow row(QStringLiteral("Identificacao"), QStringLiteral("ID"), key);
        const BarcodeItem* item = row.prepare<BarcodeItem>(
            title(QByteArray("<TfrxBarCodeView Name=\"BarCode1\" Left=\"462\" Top=\"7\" Width=\"") +
                  (c.rotation[0] == '0' ? "79" : "45") + "\" Height=\"" + (c.rotation[0] == '0' ? "45" : "79") +
                  "\" BarType=\"bcCode128C\" Expression=\"&#60;Identificacao.&#34;ID&#34;&#62;\" Rotation=\"" +
                  c.rotation + "\" ShowText=\"False\" Text=\"12345678\" Zoom=\"" + c.zoom + "\"/>"),
            QStringLiteral("BarCode1"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->data, key);
        EXPECT_NEAR(item->rect.left(), 10 * UnitsPerMm + 462, 0.01);
        EXPECT_NEAR(item->rect.width(), c.size.width(), 0.01);
        EXPECT_NEAR(item->rect.height(), c.size.height(), 0.01);
    }
}
