#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;
class GridView;

// One cell of a grid's indicator (row-number) column.
struct IndicatorItem {
    enum class Kind { Header, Row, Footer, Other };
    Kind kind = Kind::Other;
    QRect bounds;
    int row = -1; // the row's index in the view, for row items
};

// What the text of a row item depends on: the row's index in the view, the grouping levels of the view, and,
// for a group row, its level and the data-group indices of the row and of its parent row.
struct IndicatorRowInfo {
    int row = 0;
    int groupLevels = 0;
    bool isGroupRow = false;
    int level = 0;
    int parentRow = -1;       // index of the parent row in the view (a data row under a group)
    int groupIndex = 0;       // data-group index of a group row
    int parentGroupIndex = 0; // data-group index of a group row's parent row
};

// "序号" for the header, empty for the footer; a row's number, or "[+]" / "(k+)" for group rows.
QString RowIndicatorText(IndicatorItem::Kind kind, const IndicatorRowInfo& info);

// How the text is drawn.
struct IndicatorLook {
    QColor colour; // invalid: the canvas font's colour stays
    bool bold = false;
    int pointSize = 0; // 0: the size the grid set
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
};
IndicatorLook RowIndicatorLook(IndicatorItem::Kind kind, const QString& text, bool selected, int recordCount,
                               int headerFontSize, const QColor& windowText);

// Draws one indicator cell: fills the bounds with the painter's brush and draws the text over it, 1 pixel in from
// every side. Sets done when it has drawn the cell; other kinds of items are left to the grid.
void DrawRowIndicator(const GridView& view, QPainter& canvas, const IndicatorItem& item, bool& done);
