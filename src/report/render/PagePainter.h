#pragma once

#include "report/PreparedPage.h"

#include <QPageLayout>

class QPainter;
class QPaintDevice;

namespace qrx::report {

// Draws one prepared page: the single drawing routine behind preview, printing, PDF and image export.
// The painter must already map report units (1/96 inch) to the device, e.g. painter.scale(unitScale(device)).
// The page background is not painted (paper is white; image exports fill it first).
void paintPage(const PreparedPage& page, QPainter& painter);

// Device pixels per report unit: the device's logical dots per inch / 96.
double unitScale(const QPaintDevice& device);

// The height in units a text item needs at its width (gaps included), as paintPage lays it out: for the engine's
// stretching memos. Sideways text (90°, 270°) measures along the item's width instead.
double textHeight(const TextItem& item);

// The paper of a page for QPdfWriter and QPrinter: size and orientation, no margins (items carry the margins).
QPageLayout pageLayoutOf(const PreparedPage& page);

} // namespace qrx::report
