#pragma once

#include <QColor>
#include <QFont>

// The look of the grid lists, taken from the data module's style repository: one cell style per part of the
// grid (all in "Tahoma", GB2312; the font sizes are the data module's HeaderFontSize and ContentFontSize).
struct GridCellStyle {
    QColor background; // invalid: not set, the grid's own colour shows
    QColor text;       // invalid: not set
    bool bold = false;
    int pointSize = 9;

    QFont font(const QFont& base) const;
};

struct GridStyles {
    GridCellStyle content;
    GridCellStyle contentEven;
    GridCellStyle contentOdd;
    GridCellStyle header;
    GridCellStyle selection;
    GridCellStyle footer;
    GridCellStyle group;
    GridCellStyle groupSummary;
    GridCellStyle background;

    // The styles with the content sizes set to contentSize and the header's to headerSize.
    static GridStyles make(int contentSize, int headerSize);
};
