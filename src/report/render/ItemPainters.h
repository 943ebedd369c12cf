#pragma once

// Drawing of the single item kinds; used by paintPage only.

#include "report/PreparedPage.h"

class QPainter;

namespace qrx::report {

void drawFill(QPainter& painter, const QRectF& rect, const QColor& fill);
void drawFrame(QPainter& painter, const QRectF& rect, const FrameStyle& frame);
void drawText(QPainter& painter, const TextItem& item);
void drawBarcode(QPainter& painter, const BarcodeItem& item);

// Draws text wrapped and centred in a rect (error texts, barcode captions).
void drawPlainText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                   Qt::Alignment alignment);

} // namespace qrx::report
