#pragma once

#include <QImage>

class QIODevice;

namespace qrx::report {

// A small GIF89a encoder (Qt reads GIF but does not write it): one frame, one 256-colour table, LZW data.
// Pictures of up to 256 colours keep their exact colours; others are mapped to a 6×6×6 colour cube plus grey ramp.
bool writeGif(const QImage& image, QIODevice& device);

} // namespace qrx::report
