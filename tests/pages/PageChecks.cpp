#include "PageChecks.h"

#include "RenderFixtures.h"
#include "TemplateRender.h"
#include "report/render/Barcode.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

namespace qrx::report::testing {

RenderedTemplate renderTemplate(const QString& fr3File, const QByteArray& json) {
    RenderedTemplate out;
    tools::TemplateData data;
    if (!json.isEmpty())
        data.addJson(json);
    TfrxReport report;
    out.prepared = tools::prepareTemplate(report, fr3File, data);
    out.report = report.PreparedPages();
    out.messages = report.messages();
    return out;
}

QString ownTemplate(const QString& name) {
    return QStringLiteral(QRX_PAGES_DIR "/templates/") + name;
}

QString referenceImage(const QString& name) {
    return QStringLiteral(QRX_PAGES_DIR "/reference/") + name;
}

QByteArray readAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double differingShare(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size() || actual.isNull())
        return 1.0;
    const QImage a = actual.convertToFormat(QImage::Format_Grayscale8);
    const QImage e = expected.convertToFormat(QImage::Format_Grayscale8);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* re = e.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(int(ra[x]) - int(re[x])) > 64;
    }
    return double(differing) / (double(a.width()) * a.height());
}

// The symbols' bytes as they are (-Sbinary): zbar would otherwise guess a Japanese code page for UTF-8 in QR codes.
std::optional<QStringList> decodeBarcodes(const QImage& image) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("symbol.png"));
    image.save(file);
    const ToolResult result = runTool(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                                                  QStringLiteral("-Sbinary"), file});
    if (!result.found)
        return std::nullopt;
    return result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QImage cropUnits(const QImage& page, const QRectF& units, double dpi, double marginUnits) {
    const double scale = dpi / UnitsPerInch;
    const QRectF area = units.adjusted(-marginUnits, -marginUnits, marginUnits, marginUnits);
    return page.copy(QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect());
}

QStringList errorTextsOn(const PreparedReport& report) {
    static const QStringList signs = {QStringLiteral("Error in expression"), QStringLiteral("Could not convert"),
                                      QStringLiteral("条码")};
    QStringList out;
    for (const PreparedPage& page : report.pages) {
        for (const PageItem& item : page.items) {
            QString text;
            if (auto* t = std::get_if<TextItem>(&item))
                text = t->text;
            else if (auto* r = std::get_if<RichTextItem>(&item))
                text = r->html;
            else if (auto* b = std::get_if<BarcodeItem>(&item))
                text = barcodeError(*b);
            for (const QString& sign : signs) {
                if (text.contains(sign))
                    out << text;
            }
        }
    }
    return out;
}

} // namespace qrx::report::testing
