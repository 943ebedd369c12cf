#pragma once

// Pictures at the resolution their box can show: a stretched picture gets at most limits::MaxPictureDpi over its
// box, an unstretched one (one pixel a unit) only the part its box shows. Never enlarged.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace qrx::report {

struct PictureBox {
    QSizeF size; // units
    bool stretched = true;
    bool keepAspectRatio = true;
    bool center = false;
};

// Decodes picture file bytes straight at the size the box needs (JPEG is decoded scaled, never at full size);
// a null image, with error set, when the bytes are no picture.
QImage decodePictureForBox(const QByteArray& bytes, const PictureBox& box, QString* error = nullptr);

// A picture already decoded, reduced the same way.
QImage fitPictureToBox(const QImage& image, const PictureBox& box);

} // namespace qrx::report
