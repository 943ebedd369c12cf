#include "platform/Error.h"
#include "platform/SafeFile.h"
#include "report/render/GifWriter.h"
#include "report/render/PagePainter.h"
#include "report/render/ReportExport.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

namespace qrx::report {
namespace {

QByteArray qtFormat(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Tiff:
        return "tiff";
    case ImageFormat::Bmp:
        return "bmp";
    case ImageFormat::Gif:
        return "gif";
    case ImageFormat::Jpeg:
        break;
    }
    return "jpeg";
}

void writeImage(const QImage& image, const QString& fileName, ImageFormat format) {
    SafeFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    QString reason = file.errorString();
    if (written && format == ImageFormat::Gif) {
        written = writeGif(image, file);
    } else if (written) {
        QImageWriter writer(&file, qtFormat(format));
        if (format == ImageFormat::Jpeg)
            writer.setQuality(95);
        written = writer.write(image);
        if (!written)
            reason = writer.errorString();
    }
    if (written)
        written = file.commit();
    if (!written)
        throw Error(QStringLiteral("无法写入文件：") + fileName + QStringLiteral("（") +
                    (reason.isEmpty() ? file.errorString() : reason) + QStringLiteral("）"));
}

} // namespace

QString imageExtension(ImageFormat format) {
    return format == ImageFormat::Jpeg ? QStringLiteral("jpg") : QString::fromLatin1(qtFormat(format));
}

QStringList imageFileNames(const QString& fileName, int pageCount) {
    if (pageCount <= 1)
        return {fileName};
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size() - 1);
    QStringList names;
    for (int page = 1; page <= pageCount; ++page) {
        QString name = stem + QLatin1Char('_') + QString::number(page);
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        names << name;
    }
    return names;
}

QImage renderPageImage(const PreparedPage& page, double dpi) {
    const double scale = dpi / UnitsPerInch;
    const QSize size(std::max(1, static_cast<int>(std::lround(page.paperSize.width() * scale))),
                     std::max(1, static_cast<int>(std::lround(page.paperSize.height() * scale))));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paintPage(page, painter);
    painter.end();
    return image;
}

QStringList exportImages(const PreparedReport& report, const QString& fileName, ImageFormat format, double dpi) {
    if (report.pages.empty())
        throw Error(QStringLiteral("报表没有页面，无法导出：") + fileName);
    const QStringList names = imageFileNames(fileName, static_cast<int>(report.pages.size()));
    for (size_t i = 0; i < report.pages.size(); ++i)
        writeImage(renderPageImage(report.pages[i], dpi), names[static_cast<int>(i)], format);
    return names;
}

} // namespace qrx::report
