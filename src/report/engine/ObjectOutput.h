#pragma once

// Object output: turns a template's objects into page items (texts expanded, data fields read, pictures decoded,
// barcodes measured), each sized and aligned within its band.

#include "report/engine/BandLayout.h"

#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qrx::report {

class PrepareRun;
class ReportValues;
class TfrxBand;
class TfrxComponent;
class TfrxRichView;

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

private:
    // Counts the characters of the texts made; raises LimitReached past the bound on all texts of a report.
    void countText(qsizetype characters);

    ReportValues& m_values;
    PrepareRun& m_run;
    std::unordered_map<const TfrxRichView*, QString> m_richHtml;
    qint64 m_textMade = 0;
};

} // namespace qrx::report
