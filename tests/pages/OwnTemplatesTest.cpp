// Templates of our own, each showing one feature, rendered to PNG and compared with reference images that were
// reviewed by eye. QRX_UPDATE_REFERENCES=1 writes the references anew (review them before committing).

#include "PageChecks.h"
#include "render/ReportExport.h"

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
