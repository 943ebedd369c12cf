#include "report/model/PictureFit.h"

#include "report/PreparedPage.h"
#include "report/ReportLimits.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace qrx::report {

namespace {

// What of a picture of `natural` pixels to keep: the whole at `size` pixels, or (unstretched) the part `clip`.
struct Fit {
    QSize size;
    QRect clip; // null: the whole picture
};

// Pixels for `units` of a side of `natural` pixels, never more than it has; a side of no size or past any size
// (a broken template) keeps them all.
int pixelsFor(double units, int natural) {
    return units > 0 && units < natural ? std::max(1, int(std::ceil(units))) : natural;
}

Fit fitFor(QSize natural, const PictureBox& box) {
    Fit fit{natural, {}};
    if (natural.isEmpty() || box.size.isEmpty())
        return fit;
    if (!box.stretched) {
        // Drawn one pixel a unit from the top left, or centred, and clipped to the box.
        const QSize shown(pixelsFor(box.size.width(), natural.width()), pixelsFor(box.size.height(), natural.height()));
        if (shown == natural)
            return fit;
        const QPoint origin =
            box.center ? QPoint((natural.width() - shown.width()) / 2, (natural.height() - shown.height()) / 2)
                       : QPoint(0, 0);
        fit.clip = QRect(origin, shown);
        fit.size = shown;
        return fit;
    }
    const double scale = limits::MaxPictureDpi / UnitsPerInch;
    const QSize most(pixelsFor(box.size.width() * scale, natural.width()),
                     pixelsFor(box.size.height() * scale, natural.height()));
    if (box.keepAspectRatio) {
        const QSize scaled = natural.scaled(most, Qt::KeepAspectRatio);
        if (scaled.width() < natural.width())
            fit.size = scaled.expandedTo(QSize(1, 1));
    } else {
        fit.size = most;
    }
    return fit;
}

} // namespace

QImage decodePictureForBox(const QByteArray& bytes, const PictureBox& box, QString* error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const Fit fit = fitFor(reader.size(), box);
    if (!fit.clip.isNull())
        reader.setClipRect(fit.clip);
    else if (fit.size != reader.size() && fit.size.isValid())
        reader.setScaledSize(fit.size);
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    // Readers that cannot scale or clip while decoding give the whole picture.
    return fitPictureToBox(image, box);
}

QImage fitPictureToBox(const QImage& image, const PictureBox& box) {
    const Fit fit = fitFor(image.size(), box);
    if (!fit.clip.isNull())
        return image.copy(fit.clip);
    if (fit.size == image.size() || !fit.size.isValid())
        return image;
    return image.scaled(fit.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace qrx::report
