#pragma once

// Text measuring for stretching memos and auto width: laid out at 96 dpi, so one layout pixel is one report
// unit, wrapping at word boundaries (anywhere for over-long words) like the page painter does.

#include <QFont>
#include <QSizeF>
#include <QString>

namespace qrx::report {

// Width of the widest line and height of all lines (lineSpacing added between lines), in report units.
// width <= 0 or !wordWrap: no wrapping.
QSizeF measureText(const QString& text, const QFont& font, double width, bool wordWrap, double lineSpacing);

} // namespace qrx::report
