#include "report/engine/TextMeasure.h"

#include "report/render/ReferenceDevice.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace qrx::report {

double naturalTextWidth(const QString& text, const QFont& font) {
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    double widest = 0;
    for (const QString& paragraph : normalised.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font, &ReferenceDevice::instance());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(1.0e7);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    return widest;
}

} // namespace qrx::report
