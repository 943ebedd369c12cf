#include "report/render/PagePainter.h"

#include "report/render/FontSubstitution.h"
#include "report/render/ItemPainters.h"
#include "report/render/ReferenceDevice.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace qrx::report {
namespace {

QPen linePen(const QColor& color, double width, Qt::PenStyle style, Qt::PenCapStyle cap) {
    QPen pen(color, width, style, cap, Qt::MiterJoin);
    return pen;
}

void drawLine(QPainter& painter, const LineItem& item) {
    if (item.style == Qt::NoPen || !item.color.isValid())
        return;
    painter.setPen(linePen(item.color, item.width, item.style, Qt::SquareCap));
    painter.drawLine(item.from, item.to);
}

void drawPicture(QPainter& painter, const PictureItem& item) {
    drawFill(painter, item.rect, item.fill);
    if (!item.image.isNull() && item.rect.isValid()) {
        const QSizeF natural(item.image.width(), item.image.height());
        QSizeF size = natural;
        if (item.stretched) {
            size = item.rect.size();
            if (item.keepAspectRatio)
                size = natural.scaled(item.rect.size(), Qt::KeepAspectRatio);
        }
        QPointF topLeft = item.rect.topLeft();
        if (item.center)
            topLeft += QPointF((item.rect.width() - size.width()) / 2, (item.rect.height() - size.height()) / 2);
        const QRectF target(topLeft, size);
        painter.save();
        if (!item.rect.contains(target))
            painter.setClipRect(item.rect, Qt::IntersectClip);
        painter.drawImage(target, item.image);
        painter.restore();
    }
    drawFrame(painter, item.rect, item.frame);
}

QPolygonF shapePolygon(ShapeKind kind, const QRectF& r) {
    if (kind == ShapeKind::Triangle)
        return QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()});
    return QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                      QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())});
}

void drawShape(QPainter& painter, const ShapeItem& item) {
    const QRectF& r = item.rect;
    painter.setPen(item.penColor.isValid() ? linePen(item.penColor, item.penWidth, Qt::SolidLine, Qt::SquareCap)
                                           : QPen(Qt::NoPen));
    painter.setBrush(item.fill.isValid() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
    switch (item.kind) {
    case ShapeKind::Rectangle:
        painter.drawRect(r);
        break;
    case ShapeKind::RoundRectangle: {
        // No curve set: a quarter of the shorter side, as the designer draws it.
        const double shorter = std::min(r.width(), r.height());
        const double radius = item.curve > 0 ? std::min(item.curve * 2.0, shorter / 2) : shorter / 4;
        painter.drawRoundedRect(r, radius, radius);
        break;
    }
    case ShapeKind::Ellipse:
        painter.drawEllipse(r);
        break;
    case ShapeKind::Triangle:
    case ShapeKind::Diamond:
        painter.drawPolygon(shapePolygon(item.kind, r));
        break;
    case ShapeKind::Diagonal1:
        painter.drawLine(r.bottomLeft(), r.topRight());
        break;
    case ShapeKind::Diagonal2:
        painter.drawLine(r.topLeft(), r.bottomRight());
        break;
    }
    painter.setBrush(Qt::NoBrush);
}

void drawCheckMark(QPainter& painter, const QRectF& box, CheckStyle style, const QColor& color) {
    const double side = box.width();
    const QRectF m = box.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
    const double thick = std::max(side / 8, 0.5);
    switch (style) {
    case CheckStyle::Cross:
        painter.setPen(linePen(color, thick, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(m.topLeft(), m.bottomRight());
        painter.drawLine(m.bottomLeft(), m.topRight());
        break;
    case CheckStyle::LineCross:
        painter.setPen(linePen(color, std::max(side / 20, 0.5), Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.bottomLeft(), box.topRight());
        break;
    case CheckStyle::Plus:
        painter.setPen(linePen(color, thick, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(m.center().x(), m.top()), QPointF(m.center().x(), m.bottom()));
        painter.drawLine(QPointF(m.left(), m.center().y()), QPointF(m.right(), m.center().y()));
        break;
    case CheckStyle::Check: {
        QPen pen = linePen(color, thick, Qt::SolidLine, Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const QPointF points[] = {QPointF(m.left(), m.top() + m.height() * 0.55),
                                  QPointF(m.left() + m.width() * 0.4, m.bottom()), m.topRight()};
        painter.drawPolyline(points, 3);
        break;
    }
    }
}

void drawCheckBox(QPainter& painter, const CheckBoxItem& item) {
    drawFill(painter, item.rect, item.fill);
    const double side = std::min(item.rect.width(), item.rect.height());
    if (side > 0 && (item.checked || item.drawUnchecked)) {
        const QRectF box(item.rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        drawCheckMark(painter, box, item.checked ? item.checkedStyle : item.uncheckedStyle, item.color);
    }
    drawFrame(painter, item.rect, item.frame);
}

void drawRichText(QPainter& painter, const RichTextItem& item) {
    drawFill(painter, item.rect, item.fill);
    if (!item.html.isEmpty() && item.rect.isValid()) {
        QTextDocument document;
        // Laid out at 96 dpi like plain text, so point sizes in the rich text mean the same on every output.
        document.documentLayout()->setPaintDevice(const_cast<ReferenceDevice*>(&ReferenceDevice::instance()));
        document.setDocumentMargin(2);
        document.setHtml(item.html);
        document.setTextWidth(item.rect.width());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black); // not the desktop theme's text colour
        context.clip = QRectF(QPointF(0, 0), item.rect.size());
        painter.save();
        painter.setClipRect(item.rect, Qt::IntersectClip);
        painter.translate(item.rect.topLeft());
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    drawFrame(painter, item.rect, item.frame);
}

void drawFrameSide(QPainter& painter, QLineF line, const FrameStyle& frame, QPointF inward) {
    if (!frame.doubleLine) {
        painter.drawLine(line);
        return;
    }
    const QPointF offset = inward * frame.width;
    painter.drawLine(line.translated(-offset));
    painter.drawLine(line.translated(offset));
}

} // namespace

void drawFill(QPainter& painter, const QRectF& rect, const QColor& fill) {
    if (fill.isValid() && fill.alpha() > 0)
        painter.fillRect(rect, fill);
}

void drawFrame(QPainter& painter, const QRectF& rect, const FrameStyle& frame) {
    const int sides = frame.sides & 15;
    if (sides == 0 || frame.style == Qt::NoPen || !frame.color.isValid())
        return;
    painter.setBrush(Qt::NoBrush);
    if (sides == 15 && !frame.doubleLine) {
        painter.setPen(linePen(frame.color, frame.width, frame.style, Qt::SquareCap));
        painter.drawRect(rect);
        return;
    }
    QPen pen = linePen(frame.color, frame.doubleLine ? frame.width / 2 : frame.width, frame.style, Qt::SquareCap);
    painter.setPen(pen);
    if (sides & 1)
        drawFrameSide(painter, QLineF(rect.topLeft(), rect.bottomLeft()), frame, QPointF(1, 0));
    if (sides & 2)
        drawFrameSide(painter, QLineF(rect.topRight(), rect.bottomRight()), frame, QPointF(-1, 0));
    if (sides & 4)
        drawFrameSide(painter, QLineF(rect.topLeft(), rect.topRight()), frame, QPointF(0, 1));
    if (sides & 8)
        drawFrameSide(painter, QLineF(rect.bottomLeft(), rect.bottomRight()), frame, QPointF(0, -1));
}

void paintPage(const PreparedPage& page, QPainter& painter) {
    installFontSubstitutions();
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    for (const PageItem& item : page.items) {
        std::visit(
            [&painter](const auto& it) {
                using T = std::decay_t<decltype(it)>;
                if constexpr (std::is_same_v<T, TextItem>)
                    drawText(painter, it);
                else if constexpr (std::is_same_v<T, PictureItem>)
                    drawPicture(painter, it);
                else if constexpr (std::is_same_v<T, LineItem>)
                    drawLine(painter, it);
                else if constexpr (std::is_same_v<T, ShapeItem>)
                    drawShape(painter, it);
                else if constexpr (std::is_same_v<T, BarcodeItem>)
                    drawBarcode(painter, it);
                else if constexpr (std::is_same_v<T, CheckBoxItem>)
                    drawCheckBox(painter, it);
                else
                    drawRichText(painter, it);
            },
            item);
    }
    painter.restore();
}

double unitScale(const QPaintDevice& device) {
    return device.logicalDpiY() / UnitsPerInch;
}

QPageLayout pageLayoutOf(const PreparedPage& page) {
    QSizeF mm(page.paperSize.width() / UnitsPerMm, page.paperSize.height() / UnitsPerMm);
    if (mm.isEmpty())
        mm = QSizeF(210, 297);
    // A landscape page is portrait paper turned; a portrait page wider than tall is wide paper (continuous bill
    // paper such as 241 × 140 mm), which printers must be given as it is.
    const bool landscape = page.landscape && mm.width() > mm.height();
    if (landscape)
        mm.transpose();
    const QPageSize size(mm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

} // namespace qrx::report
