// Templates of our own, each showing one feature, rendered to PNG and compared with reference images that were
// reviewed by eye. QRX_UPDATE_REFERENCES=1 writes the references anew (review them before committing).

#include "PageChecks.h"
#include "RenderFixtures.h"
#include "TemplateRender.h"
#include "report/TfrxReport.h"
#include "report/render/ReportExport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qrx::report;
using namespace qrx::report::testing;
namespace tools = qrx::tools;

namespace {

constexpr double ReferenceDpi = 72;
constexpr double Tolerance = 0.004; // share of pixels allowed to differ (anti-aliasing, font hinting)

RenderedTemplate renderOwn(const QString& name) {
    const QString data = ownTemplate(name + QStringLiteral(".json"));
    return renderTemplate(ownTemplate(name + QStringLiteral(".fr3")),
                          QFile::exists(data) ? readAll(data) : QByteArray());
}

} // namespace

TEST(OwnTemplates, PagesLookLikeTheirReviewedImages) {
    const bool update = qEnvironmentVariableIntValue("QRX_UPDATE_REFERENCES") == 1;
    QTemporaryDir actualDir;
    actualDir.setAutoRemove(false);
    bool anyDifferent = false;
    for (const char* name : {"align", "bands", "barcodes", "fonts", "paper", "richtext"}) {
        SCOPED_TRACE(name);
        const RenderedTemplate rendered = renderOwn(QString::fromLatin1(name));
        ASSERT_TRUE(rendered.prepared) << rendered.messages.join(u'\n').toStdString();
        EXPECT_TRUE(rendered.messages.isEmpty()) << rendered.messages.join(u'\n').toStdString();
        EXPECT_TRUE(errorTextsOn(rendered.report).isEmpty()) << errorTextsOn(rendered.report).join(u'\n').toStdString();
        const QStringList files =
            imageFileNames(QString::fromLatin1(name) + QStringLiteral(".png"), int(rendered.report.pages.size()));
        for (size_t p = 0; p < rendered.report.pages.size(); ++p) {
            const QImage actual = renderPageImage(rendered.report.pages[p], ReferenceDpi);
            const QString reference = referenceImage(files[int(p)]);
            if (update) {
                actual.save(reference);
                continue;
            }
            const double share = differingShare(actual, QImage(reference));
            if (share > Tolerance) {
                anyDifferent = true;
                actual.save(actualDir.filePath(files[int(p)]));
            }
            EXPECT_LE(share, Tolerance) << files[int(p)].toStdString() << " differs from its reference";
        }
    }
    if (anyDifferent)
        ADD_FAILURE() << "rendered pages kept in " << actualDir.path().toStdString();
    else
        actualDir.remove();
}

TEST(OwnTemplates, PaperSizesAndOrientation) {
    const RenderedTemplate rendered = renderOwn(QStringLiteral("paper"));
    ASSERT_EQ(rendered.report.pages.size(), 2u);
    const QSizeF mm[] = {{80, 50}, {148, 105}};
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_NEAR(rendered.report.pages[p].paperSize.width(), mm[p].width() * UnitsPerMm, 0.01);
        EXPECT_NEAR(rendered.report.pages[p].paperSize.height(), mm[p].height() * UnitsPerMm, 0.01);
        EXPECT_EQ(renderPageImage(rendered.report.pages[p], ReferenceDpi).size(),
                  QSizeF(mm[p] / 25.4 * ReferenceDpi).toSize());
    }
    EXPECT_TRUE(rendered.report.pages[1].landscape);
}

TEST(OwnTemplates, BarcodesReadBackAtPrinterResolutions) {
    const RenderedTemplate rendered = renderOwn(QStringLiteral("barcodes"));
    ASSERT_EQ(rendered.report.pages.size(), 1u);
    const struct {
        const char* object;
        QString content;
    } expected[] = {
        {"Code128C", QStringLiteral("35240112345678000190550010000012341000012348")},
        {"Ean13", QStringLiteral("5901234123457")},
        {"QrHex", QStringLiteral("12345678")},
        {"QrText", QStringLiteral("https://example.com/bill?id=号7")},
        {"Code39", QStringLiteral("QRX-2024")},
    };
    for (const double dpi : {200.0, 300.0, 400.0}) {
        const QImage page = renderPageImage(rendered.report.pages[0], dpi);
        for (const auto& e : expected) {
            SCOPED_TRACE(std::string(e.object) + " at " + std::to_string(int(dpi)) + " dpi");
            const auto items = itemsNamed<BarcodeItem>(rendered.report, QString::fromLatin1(e.object));
            ASSERT_EQ(items.size(), 1u);
            const std::optional<QStringList> read = decodeBarcodes(cropUnits(page, items[0]->rect, dpi));
            if (!read)
                GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
            EXPECT_EQ(read->join(u'|').toStdString(), e.content.toStdString());
        }
    }
}

TEST(OwnTemplates, DataGivenAsFireDacJsonPrintsLikeRows) {
    const QByteArray fdbs = R"({"Orders": {"FDBS": {"Version": 15, "Manager": {"TableList": [{"class": "Table",
        "Name": "Orders", "ColumnList": [
          {"class": "Column", "Name": "ID", "DataType": "Int32"},
          {"class": "Column", "Name": "ORDERED", "DataType": "Date", "OAllowNull": true},
          {"class": "Column", "Name": "SHIPPED", "DataType": "Date", "OAllowNull": true},
          {"class": "Column", "Name": "AMOUNT", "DataType": "Double"}],
        "RowList": [{"RowID": 0, "Original": {"ID": 1, "ORDERED": "20240301", "SHIPPED": "20240304", "AMOUNT": 1234.5}},
                    {"RowID": 1, "Original": {"ID": 2, "ORDERED": "20240302", "AMOUNT": 99}},
                    {"RowID": 2, "Original": {"ID": 3, "SHIPPED": "20240309", "AMOUNT": 10000.25}}]}]}}}})";
    const RenderedTemplate rows = renderOwn(QStringLiteral("bands"));
    const RenderedTemplate fireDac = renderTemplate(ownTemplate(QStringLiteral("bands.fr3")), fdbs);
    EXPECT_TRUE(fireDac.messages.isEmpty()) << fireDac.messages.join(u'\n').toStdString();
    for (const char* name : {"ID", "Ordered", "Shipped", "Amount", "Total"}) {
        QStringList expected, actual;
        for (const TextItem* item : itemsNamed<TextItem>(rows.report, QString::fromLatin1(name)))
            expected << item->text;
        for (const TextItem* item : itemsNamed<TextItem>(fireDac.report, QString::fromLatin1(name)))
            actual << item->text;
        EXPECT_EQ(actual.join(u'|').toStdString(), expected.join(u'|').toStdString()) << name;
        EXPECT_FALSE(expected.isEmpty()) << name;
    }
}

TEST(OwnTemplates, DotMatrixTextPrintsWholeInItsCells) {
    // Four characters in four cells, ten in ten: nothing is lost to the gaps of ordinary memos.
    const RenderedTemplate rendered = renderOwn(QStringLiteral("fonts"));
    ASSERT_TRUE(rendered.prepared) << rendered.messages.join(u'\n').toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("fonts.pdf"));
    exportPdf(rendered.report, pdf);
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!text.found)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QStringList words = text.output.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const char* whole : {"1987", "10/03/2024", "0123456789012345678901234567890123"})
        EXPECT_TRUE(words.contains(QString::fromLatin1(whole))) << whole << " in\n" << text.output.toStdString();
}

TEST(OwnTemplates, RenderToolPrintsWithTheClientsFunctionsAndPictures) {
    // The client's report functions, DefineDataSort over the tool's data set 1, and pictures inline or from a file.
    QTemporaryDir dir;
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::red);
    ASSERT_TRUE(photo.save(dir.filePath(QStringLiteral("photo.png"))));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(20, 10, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    const QString fr3 = dir.filePath(QStringLiteral("functions.fr3"));
    QFile file(fr3);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0"><TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
<TfrxReportTitle Name="Title1" Top="0" Height="20" Width="718"><TfrxMemoView Name="Amount" Left="0" Top="0" Width="400" Height="20" Text="[AmtToCN(100500)][DefineDataSort(0,'n')]"/></TfrxReportTitle>
<TfrxMasterData Name="Data1" Top="40" Height="40" Width="718" DataSet="frxDBDataset1" DataSetName="frxDBDataset1">
<TfrxMemoView Name="N" Left="0" Top="0" Width="100" Height="20" Text="[frxDBDataset1.&#34;n&#34;]"/>
<TfrxPictureView Name="Pic" Left="200" Top="0" Width="40" Height="30" DataField="图片" DataSetName="frxDBDataset1"/>
</TfrxMasterData></TfrxReportPage></TfrxReport>)");
    file.close();
    tools::TemplateData data;
    data.addJson(R"({"frxDBDataset1": [{"n": 2, "图片": {"file": "photo.png"}},
                                        {"n": 1, "图片": "data:image/png;base64,)" +
                     png.toBase64() + R"("}]})",
                 dir.path());
    TfrxReport report;
    ASSERT_TRUE(tools::prepareTemplate(report, fr3, data)) << report.messages().join(u'\n').toStdString();
    EXPECT_TRUE(errorTextsOn(report.PreparedPages()).isEmpty())
        << errorTextsOn(report.PreparedPages()).join(u'\n').toStdString();
    const std::vector<const TextItem*> amount = itemsNamed<TextItem>(report.PreparedPages(), QStringLiteral("Amount"));
    ASSERT_EQ(amount.size(), 1u);
    EXPECT_EQ(amount[0]->text, QStringLiteral("壹拾万零伍佰元整"));
    std::vector<QString> order;
    for (const TextItem* n : itemsNamed<TextItem>(report.PreparedPages(), QStringLiteral("N")))
        order.push_back(n->text);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2")}));
    const std::vector<const PictureItem*> pictures =
        itemsNamed<PictureItem>(report.PreparedPages(), QStringLiteral("Pic"));
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_FALSE(pictures[0]->image.isNull()); // the inline one, sorted first
    EXPECT_FALSE(pictures[1]->image.isNull());
    EXPECT_EQ(pictures[1]->image.pixelColor(0, 0), QColor(Qt::red));
}
