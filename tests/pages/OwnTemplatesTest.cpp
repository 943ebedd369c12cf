// Templates of our own, each showing one feature, rendered to PNG and compared with reference images that were
// reviewed by eye. QRX_UPDATE_REFERENCES=1 writes the references anew (review them before committing).

#include "PageChecks.h"
#include "report/render/ReportExport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qrx::report;
using namespace qrx::report::testing;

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
