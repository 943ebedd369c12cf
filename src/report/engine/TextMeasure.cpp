#include "TextMeasure.h"

#include <QImage>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace qrx::report {

namespace {
const QPaintDevice* layoutDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(3780); // 96 dpi
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}
} // namespace

QSizeF measureText(const QString& text, const QFont& font, double width, bool wordWrap, double lineSpacing) {
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextOption option;
    const bool wrap = wordWrap && width > 0;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    double y = 0, widest = 0;
    bool first = true;
    const QStringList paragraphs = normalised.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font, layoutDevice());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(wrap ? width : 1.0e7);
            if (!first)
                y += lineSpacing;
            first = false;
            y += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    return {widest, y};
}

} // namespace qrx::report
