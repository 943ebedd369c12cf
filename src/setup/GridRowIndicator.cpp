#include "setup/GridRowIndicator.h"

#include "core/TClt_DM1.h"
#include "setup/GridView.h"

#include <QPainter>

QString RowIndicatorText(IndicatorItem::Kind kind, const IndicatorRowInfo& info) {
    switch (kind) {
    case IndicatorItem::Kind::Header:
        return QStringLiteral("序号");
    case IndicatorItem::Kind::Footer:
    case IndicatorItem::Kind::Other:
        return {};
    case IndicatorItem::Kind::Row:
        break;
    }
    if (!info.isGroupRow) {
        if (info.groupLevels < 1)
            return QString::number(info.row + 1);
        return QString::number(info.row - info.parentRow);
    }
    if (info.groupLevels == 2 && info.level == 0)
        return QStringLiteral("[+]");
    if (info.groupLevels == 2 && info.level == 1) {
        const int k = info.parentGroupIndex == 0 ? info.groupIndex : info.groupIndex - info.parentGroupIndex;
        return QStringLiteral("(") + QString::number(k) + QStringLiteral("+)");
    }
    return QStringLiteral("(") + QString::number(info.groupIndex + 1) + QStringLiteral("+)");
}

IndicatorLook RowIndicatorLook(IndicatorItem::Kind kind, const QString& text, bool selected, int recordCount,
                               int headerFontSize, const QColor& windowText) {
    IndicatorLook look;
    if (text.contains(QLatin1Char('['))) {
        look.colour = QColor(255, 0, 255);
        look.bold = true;
        look.pointSize = headerFontSize;
        look.alignment = Qt::AlignRight | Qt::AlignTop;
    } else if (text.contains(QLatin1Char('('))) {
        look.colour = QColor(0, 0, 255);
        look.bold = true;
        look.pointSize = headerFontSize;
        look.alignment = Qt::AlignCenter;
    } else if (kind == IndicatorItem::Kind::Header) {
        look.colour = windowText;
    } else if (kind == IndicatorItem::Kind::Row) {
        const bool marked = recordCount > 0 && selected;
        look.colour = marked ? QColor(24, 144, 255) : windowText;
        look.bold = marked;
    }
    return look;
}

void DrawRowIndicator(const GridView& view, QPainter& canvas, const IndicatorItem& item, bool& done) {
    if (item.kind == IndicatorItem::Kind::Other)
        return;
    IndicatorRowInfo info;
    info.row = item.row;
    const QString text = RowIndicatorText(item.kind, info); // the lists are not grouped
    const bool selected = item.kind == IndicatorItem::Kind::Row && view.isRowSelected(item.row);
    const int headerSize = Clt_DM1 ? Clt_DM1->HeaderFontSize.load() : 9;
    const IndicatorLook look = RowIndicatorLook(item.kind, text, selected, view.recordCount(), headerSize,
                                                view.palette().color(QPalette::WindowText));

    canvas.save();
    canvas.fillRect(item.bounds, canvas.brush());
    if (item.kind != IndicatorItem::Kind::Footer) {
        QFont font = canvas.font();
        font.setBold(look.bold);
        if (look.pointSize > 0)
            font.setPointSize(look.pointSize);
        canvas.setFont(font);
        if (look.colour.isValid())
            canvas.setPen(look.colour);
    }
    canvas.setBrush(Qt::NoBrush);
    canvas.drawText(item.bounds.adjusted(1, 1, -1, -1), int(look.alignment), text);
    canvas.restore();
    done = true;
}
