#pragma once

// Object output: turns a template's objects into page items (texts expanded, data fields read, pictures decoded,
// barcodes measured), each sized and aligned within its band.

#include "report/engine/BandLayout.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qrx::report {

class PrepareRun;
class ReportValues;
class TfrxBand;
class TfrxBarcodeBase;
class TfrxCheckBoxView;
class TfrxComponent;
class TfrxCustomMemoView;
class TfrxPictureView;
class TfrxRichView;
class TfrxView;

class ObjectOutput {
public:
    ObjectOutput(ReportValues& values, PrepareRun& run);

    // Null for what prints nothing here: invisible or unprintable objects, subreports and kinds not printed
    // (those are reported).
    std::optional<Placed> renderView(const TfrxComponent* object, double parentWidth, double parentHeight,
                                     bool stretchAllowed);
    // A band's objects at `width`, docked and, in a stretching band, stretched; subreports are left to the layout.
    BandOutput renderBand(const TfrxBand* band, double width);
    // Objects placed on the page itself, over the printable area.
    BandOutput renderPageObjects(const std::vector<TfrxComponent*>& objects, double width, double height);

    // Memos that suppress repeated values print their value again: all of them (a new page or column), or those
    // of the bands `inBands` accepts (a data run or group starting again).
    void showRepeatedAgain();
    void showRepeatedAgain(const std::function<bool(const TfrxBand*)>& inBands);
    // What a memo that suppresses repeated values shows now (its output moved to another page).
    void rememberShown(const TfrxCustomMemoView* memo, const QString& text);

private:
    // Fills the item of a printable view and sizes its box; false for a kind that is not printed.
    bool makeItem(const TfrxView* view, Placed& placed, QSizeF parent, bool stretchAllowed);
    QString memoText(const TfrxCustomMemoView* memo);
    // A memo's text in its box: repeated values left out, the box fitted to the text when it asks for that.
    void placeMemo(const TfrxCustomMemoView* memo, Placed& placed, bool stretchAllowed);
    PictureItem pictureItem(const TfrxPictureView* picture, QSizeF size, QSizeF parent);
    BarcodeItem barcodeItem(const TfrxBarcodeBase* barcode);
    RichTextItem richItem(const TfrxRichView* rich);
    CheckBoxItem checkItem(const TfrxCheckBoxView* check);
    QString suppressRepeated(const TfrxCustomMemoView* memo, const QString& text);
    // Counts the characters of the texts made; raises LimitReached past the bound on all texts of a report.
    void countText(qsizetype characters);

    ReportValues& m_values;
    PrepareRun& m_run;
    std::unordered_map<const TfrxRichView*, QString> m_richHtml;
    std::unordered_map<const TfrxPictureView*, QImage> m_pictures;
    std::unordered_map<const TfrxCustomMemoView*, QString> m_lastShown; // the value each printed last
    qint64 m_textMade = 0;
};

} // namespace qrx::report
