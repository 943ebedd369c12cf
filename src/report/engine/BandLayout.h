#pragma once

// Geometry of one band's output: the objects it placed, docked and stretched within the band, and cut where a page
// ends. Positions are in report units relative to the band's top left.

#include "report/PreparedPage.h"
#include "report/model/FrxTypes.h"

#include <QRectF>
#include <optional>
#include <vector>

namespace qrx::report {

class TfrxCustomMemoView;

// Positions closer than this are the same (templates store fractions of a unit).
constexpr double LayoutEps = 0.01;

// One object's output within its band, before stretching moves it.
struct Placed {
    PageItem item;
    QRectF rect;
    double grow = 0;        // height added by stretching
    bool maxHeight = false; // stretches to the band's bottom
    bool diagonal = false;
    TfrxAlign dock = TfrxAlign::None; // left or right docking, applied once the band's objects are placed
    // A memo that prints a repeated value only when it changes, and the value left out of this text (empty when
    // the text shows it).
    const TfrxCustomMemoView* repeatOf = nullptr;
    QString leftOut;
};

struct BandOutput {
    double height = 0;
    std::vector<Placed> objects;
};

// Moves an item to its final box (lines run along the box: horizontal, vertical or diagonal).
void placeItem(PageItem& item, const QRectF& r, bool diagonal);
void offsetItem(PageItem& item, double dx, double dy);
// Moves an object and its item together.
void translate(Placed& placed, double dx, double dy);

// Objects docked left line up from the left edge in the order of their stored positions, each after the docked
// objects beside it (vertically overlapping); objects docked right line up from the right edge the same way.
void dockSideways(std::vector<Placed>& objects, double parentWidth);

// Objects below a growing object move down with it; the band grows to hold everything, and objects that stretch
// to the band's bottom reach it.
void stretchBand(BandOutput& out);

// Cuts output taller than `height`: what lies below the cut is dropped, objects across it are shortened.
void clipOutput(BandOutput& out, double height);

// Output split where a page ends: what prints above the cut, and the rest moved to the top of the next part.
struct SplitOutput {
    BandOutput here;
    std::vector<Placed> later;
    double laterHeight = 0;
};

// Splits `objects` (together `height` tall) `avail` units down: texts break between lines, lines and shapes are
// cut in two, other objects move to the next part whole. On a fresh page (`fresh`) nothing moves whole, so that
// output taller than a page cannot move on forever: what does not fit is cut.
SplitOutput splitOutput(std::vector<Placed> objects, double height, double avail, bool fresh);

} // namespace qrx::report
