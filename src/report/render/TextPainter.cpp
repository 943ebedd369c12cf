// Text of memo items: laid out against the 96-dpi reference device, so one layout serves every output.

#include "ItemPainters.h"
#include "PagePainter.h"
#include "ReferenceDevice.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <memory>
#include <vector>

namespace qrx::report {
namespace {

struct LaidOutText {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    double height = 0;
    double widest = 0;
};

QString normalisedLines(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

LaidOutText layOut(const QString& text, const QFont& font, double width, Qt::Alignment horizontal, bool justify,
                   bool wordWrap, double lineSpacing) {
    LaidOutText result;
    QTextOption option;
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(justify ? Qt::AlignJustify : horizontal);
    option.setUseDesignMetrics(true);
    const QStringList paragraphs = normalisedLines(text).split(QLatin1Char('\n'));
    double y = 0;
    bool first = true;
    for (const QString& paragraph : paragraphs) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font, &ReferenceDevice::instance());
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(std::max(width, 0.0));
            if (!first)
                y += lineSpacing;
            first = false;
            line.setPosition(QPointF(0, y));
            y += line.height();
            result.widest = std::max(result.widest, line.naturalTextWidth());
        }
        layout->endLayout();
        result.paragraphs.push_back(std::move(layout));
    }
    result.height = y;
    return result;
}

Qt::Alignment horizontalOf(Qt::Alignment alignment) {
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    return h ? h : Qt::AlignLeft;
}

} // namespace

void drawText(QPainter& painter, const TextItem& item) {
    drawFill(painter, item.rect, item.fill);
    if (!item.text.isEmpty() && item.color.isValid()) {
        const QRectF inner = item.rect.adjusted(item.gapX, item.gapY, -item.gapX, -item.gapY);
        const int rotation = ((item.rotation % 360) + 360) % 360;
        const bool sideways = rotation == 90 || rotation == 270;
        // Sideways text runs along the box's height.
        const QSizeF box = sideways ? inner.size().transposed() : inner.size();
        const LaidOutText text = layOut(item.text, item.font, box.width(), horizontalOf(item.alignment), item.justify,
                                        item.wordWrap, item.lineSpacing);
        double top = 0;
        const Qt::Alignment vertical = item.alignment & Qt::AlignVertical_Mask;
        if (vertical & Qt::AlignBottom)
            top = box.height() - text.height;
        else if (vertical & Qt::AlignVCenter)
            top = (box.height() - text.height) / 2;

        painter.save();
        const bool overflows = text.height > box.height() + 0.5 || text.widest > box.width() + 0.5;
        if (item.clip && overflows)
            painter.setClipRect(item.rect, Qt::IntersectClip);
        painter.setPen(item.color);
        painter.translate(inner.center());
        if (rotation != 0)
            painter.rotate(-rotation); // the template counts degrees counter-clockwise
        const QPointF origin(-box.width() / 2, -box.height() / 2 + top);
        for (const auto& paragraph : text.paragraphs)
            paragraph->draw(&painter, origin);
        painter.restore();
    }
    drawFrame(painter, item.rect, item.frame);
}

double textHeight(const TextItem& item) {
    const int rotation = ((item.rotation % 360) + 360) % 360;
    const bool sideways = rotation == 90 || rotation == 270;
    const double width = (sideways ? item.rect.height() : item.rect.width()) - 2 * item.gapX;
    if (item.text.isEmpty())
        return 2 * item.gapY;
    const LaidOutText text = layOut(item.text, item.font, width, horizontalOf(item.alignment), item.justify,
                                    item.wordWrap, item.lineSpacing);
    return text.height + 2 * item.gapY;
}

void drawPlainText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                   Qt::Alignment alignment) {
    TextItem item;
    item.rect = rect;
    item.text = text;
    item.font = font;
    item.color = color;
    item.alignment = alignment;
    item.gapX = 1;
    item.gapY = 0;
    item.lineSpacing = 0;
    drawText(painter, item);
}

} // namespace qrx::report
