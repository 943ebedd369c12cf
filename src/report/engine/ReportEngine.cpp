#include "report/engine/ReportEngine.h"

#include "platform/Error.h"
#include "report/ReportLimits.h"
#include "report/TfrxDBDataset.h"
#include "report/engine/Aggregates.h"
#include "report/engine/BandLayout.h"
#include "report/engine/ObjectOutput.h"
#include "report/engine/PageBands.h"
#include "report/engine/PrepareRun.h"
#include "report/engine/ReportValues.h"
#include "report/model/TfrxViews.h"
#include "report/render/FontSubstitution.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qrx::report {

namespace {

// Lays the bands out page by page: data runs with their groups, headers and footers, page and column breaks,
// blocks kept together, split bands and subreports.
class Engine final {
public:
    Engine(const ReportTemplate& report, const EngineServices& services, QStringList& messages, int totalPages,
           QDateTime start)
        : m_report(report), m_run(messages), m_values(report, services, m_aggregates, m_run, totalPages, start),
          m_objects(m_values, m_run) {}

    PreparedReport run();
    bool usedTotalPages() const { return m_values.usedTotalPages(); }
    bool stopped() const { return m_stopped; }

private:
    // Where the bands being printed come from and where they go across: the report page itself, or a
    // subreport's page printed at the subreport's left.
    struct Placement {
        const TfrxReportPage* page = nullptr;
        double x = 0;
        double width = 0;
    };
    // The line of a multi-column data band being filled across.
    struct CellLine {
        const TfrxDataBand* band = nullptr;
        int column = 0;
        double top = 0;
        double height = 0;
    };
    // Start of output that moves whole to the next page when a page break falls inside it.
    struct KeepMark {
        size_t page = 0;
        size_t items = 0;
        double y = 0;
        size_t totals = 0; // page totals' mark: the rows added since move with the block
        bool atTop = false;
    };
    // A data row added to the totals whose band is not placed yet: when the band goes to the next page, so does
    // the row in the page totals.
    struct PendingRow {
        const TfrxBand* band = nullptr;
        size_t totals = 0;
    };
    // A text of a memo that suppresses repeated values, printed on this page: a block kept together that moves to
    // the next page shows the values it left out at its top.
    struct RepeatedText {
        size_t item = 0;
        const TfrxCustomMemoView* memo = nullptr;
        QString leftOut;
    };
    // A data band whose rows are being printed, and where.
    struct Run {
        DataLink* link = nullptr;
        Placement place;
    };

    void runPages();
    void runPage(const TfrxReportPage& page);

    void startPage();
    void printPageHead();
    void printTitle();
    double edgeHeight(const TfrxBand* pageBand, bool printOnFirstPage, const TfrxBand* columnBand) const;
    bool atPageTop() const { return m_y <= m_bodyTop + LayoutEps; }
    void placed(const TfrxBand* band);
    void endPage(bool last);
    void newPage();
    bool showBand(const TfrxBand* band, bool columnar = false);
    void printBand(const TfrxBand* band, bool columnar);
    void showCell(const TfrxDataBand* band);
    void emit(const BandOutput& out, double x, double y);
    void emitSplit(BandOutput out, double x, const TfrxBand* band);
    void cutAtPageBottom(BandOutput& out, double height, const TfrxBand* band);
    void showMovedRepeats(std::vector<RepeatedText> moved, size_t from, size_t to);
    void beginKeep();
    void endKeep();
    Placement mainPlacement() const { return {m_page, 0, m_page->printableWidth()}; }
    double runSubreport(const TfrxSubreport* sub, double x, std::vector<Placed>* capture);
    void printSubreports(const TfrxBand* band, double x, double top, size_t pageBefore);
    BandOutput renderBand(const TfrxBand* band, double width);
    const TfrxBand* childOf(const TfrxBand* band) const;
    const TfrxBand* nextChild(const TfrxBand* band, const std::unordered_set<const TfrxBand*>& chain);

    // The groups of a data run now open: the condition values that opened them and the rows each has had.
    struct OpenGroups {
        std::vector<QString> values;
        std::vector<int> rows;
    };
    void printDataLink(DataLink* link);
    int rowsToPrint(const TfrxDataBand* band, TfrxDBDataset* ds) const;
    bool rowPrints(const DataLink* link);
    void showRepeatedAgain(const DataLink* link);
    std::vector<QString> groupValues(const DataLink* link);
    void openGroups(const DataLink* link, OpenGroups& groups, size_t from);
    void closeGroups(const DataLink* link, const OpenGroups& groups, size_t downTo);
    void followGroups(const DataLink* link, OpenGroups& groups, TfrxDBDataset* ds);
    void printRow(DataLink* link, OpenGroups& groups, bool first);
    bool hasDetailRows(const DataLink* link);
    TfrxDBDataset* dataSetOf(const TfrxDataBand* band);

    PreparedPage& page() { return m_out.pages.back(); }
    double bandWidth() const;

    const ReportTemplate& m_report;
    PrepareRun m_run;
    Aggregates m_aggregates;
    ReportValues m_values;
    ObjectOutput m_objects;
    bool m_stopped = false;
    qsizetype m_items = 0;

    PreparedReport m_out;
    const TfrxReportPage* m_page = nullptr;
    PageBands m_bands;
    double m_y = 0;
    double m_bottom = 0;
    double m_contentTop = 0;   // below the bands that open the page and the report title
    double m_bodyTop = 0;      // where output that could move to another page begins: a band here fits on no page
    bool m_titleWaits = false; // the page header goes below the report title, once that is printed
    double m_columnTop = -1;
    int m_column = 0;
    bool m_openingPage = false; // printing the bands that open a page
    bool m_pageIsFirstOfSection = false;
    bool m_nextIsFirstOfSection = false;
    std::vector<Run> m_runs;
    std::vector<const TfrxGroupHeader*> m_activeGroups;
    Placement m_place;
    CellLine m_cell;
    std::optional<KeepMark> m_keep;
    std::optional<PendingRow> m_pendingRow;
    std::vector<RepeatedText> m_repeatedOnPage;
    int m_keepDepth = 0;
    std::vector<Placed>* m_capture = nullptr;            // output of a subreport printed on its parent band
    std::vector<const TfrxReportPage*> m_subreportPages; // of the subreports being printed, outermost first
    std::unordered_map<const TfrxReportPage*, PageBands> m_subreportBands;
};

BandOutput Engine::renderBand(const TfrxBand* band, double width) {
    BandOutput out = m_objects.renderBand(band, width);
    // Subreports printed on their parent become part of the band, which grows to hold them.
    for (const auto& child : band->children()) {
        auto* sub = dynamic_cast<const TfrxSubreport*>(child.get());
        if (!sub || !sub->visible() || !sub->printOnParent)
            continue;
        std::vector<Placed> captured;
        const double height = runSubreport(sub, 0, &captured);
        for (Placed& p : captured) {
            translate(p, sub->left(), sub->top());
            out.objects.push_back(std::move(p));
        }
        out.height = std::max(out.height, sub->top() + height);
    }
    return out;
}

double Engine::bandWidth() const {
    if (m_page->columns > 1 && m_page->columnWidth > 0)
        return m_page->columnWidth * UnitsPerMm;
    return m_page->printableWidth();
}

void Engine::emit(const BandOutput& out, double x, double y) {
    if (m_capture) {
        for (Placed p : out.objects) {
            translate(p, m_place.x + x, y);
            m_capture->push_back(std::move(p));
        }
        return;
    }
    const double left = m_page->leftMargin * UnitsPerMm + m_place.x + x;
    const double top = m_page->topMargin * UnitsPerMm + y;
    m_items += qsizetype(out.objects.size());
    if (m_items > limits::MaxPreparedItems)
        throw LimitReached{QStringLiteral("it has more than %1 objects").arg(limits::MaxPreparedItems)};
    for (const Placed& p : out.objects) {
        if (p.repeatOf)
            m_repeatedOnPage.push_back({page().items.size(), p.repeatOf, p.leftOut});
        PageItem item = p.item;
        offsetItem(item, left, top);
        page().items.push_back(std::move(item));
    }
}

// Repeated values in a block that moved from item `from` of the last page to item `to` of this one: the first text of
// each memo shows its value, as at the top of any page.
void Engine::showMovedRepeats(std::vector<RepeatedText> moved, size_t from, size_t to) {
    std::unordered_set<const TfrxCustomMemoView*> seen;
    for (RepeatedText& r : moved) {
        r.item = r.item - from + to;
        auto* text = std::get_if<TextItem>(&page().items[r.item]);
        if (!text)
            continue;
        if (seen.insert(r.memo).second && !r.leftOut.isEmpty()) {
            text->text = r.leftOut;
            r.leftOut.clear();
        }
        m_objects.rememberShown(r.memo, r.leftOut.isEmpty() ? text->text : r.leftOut);
        m_repeatedOnPage.push_back(std::move(r));
    }
}

const TfrxBand* Engine::childOf(const TfrxBand* band) const {
    if (band->childName.isEmpty())
        return nullptr;
    const PageBands* bands = &m_bands;
    if (m_place.page != m_page) {
        const auto sub = m_subreportBands.find(m_place.page);
        if (sub == m_subreportBands.end())
            return nullptr;
        bands = &sub->second;
    }
    const auto it = bands->childBands.find(band);
    return it == bands->childBands.end() ? nullptr : it->second;
}

// The child band that follows `band` in a chain of bands already printed; null at the end of the chain or where a
// child would lead back into it.
const TfrxBand* Engine::nextChild(const TfrxBand* band, const std::unordered_set<const TfrxBand*>& chain) {
    const TfrxBand* child = childOf(band);
    if (child && chain.contains(child)) {
        m_run.report(QStringLiteral("%1: the child bands form a loop back to %2; each is printed once")
                         .arg(band->name(), child->name()));
        return nullptr;
    }
    return child;
}

// Prints a band followed by its chain of child bands. True when the band itself was printed.
bool Engine::showBand(const TfrxBand* band, bool columnar) {
    bool shown = false;
    int keeps = 0;
    std::unordered_set<const TfrxBand*> chain;
    for (const TfrxBand* current = band; current; current = nextChild(current, chain)) {
        chain.insert(current);
        m_run.step();
        if (!current->visible()) {
            if (!current->printChildIfInvisible)
                break;
            continue;
        }
        shown = shown || current == band;
        if (auto* data = dynamic_cast<const TfrxDataBand*>(current); data && data->columns > 1) {
            showCell(data); // prints the band's children in its cell
            break;
        }
        if (current->keepChild && childOf(current)) {
            beginKeep();
            ++keeps;
        }
        printBand(current, columnar);
    }
    while (keeps-- > 0)
        endKeep();
    return shown;
}

void Engine::printBand(const TfrxBand* band, bool columnar) {
    m_cell = {}; // a full-width band ends the line of cells above it
    const bool columns = columnar && m_page->columns > 1 && m_place.page == m_page && !m_capture;
    const double width = columns ? bandWidth() : m_place.width;
    BandOutput out = renderBand(band, width);
    bool split = false;
    for (int tries = 0; tries < 3 && m_y + out.height > m_bottom + LayoutEps; ++tries) {
        if (band->allowSplit && !columns && !m_openingPage) {
            split = true;
            break;
        }
        if (atPageTop() || m_openingPage) {
            cutAtPageBottom(out, m_bottom - m_y, band); // taller than a page and not allowed to split
            break;
        }
        if (columns && m_column + 1 < m_page->columns) {
            ++m_column;
            m_objects.showRepeatedAgain(); // the reader of a column starts at its top
            m_y = m_columnTop < 0 ? m_contentTop : m_columnTop;
        } else {
            newPage();
        }
        out = renderBand(band, width); // page variables changed
    }
    if (columns && m_columnTop < 0)
        m_columnTop = m_y;
    if (!split)
        placed(band);
    const double x = (columns ? m_column * bandWidth() : 0) + band->left();
    const size_t pageBefore = m_out.pages.size();
    const double top = m_y;
    if (split) {
        emitSplit(std::move(out), x, band);
    } else {
        emit(out, x, m_y);
        m_y += out.height;
    }
    printSubreports(band, x, top, pageBefore);
}

// One row of a multi-column data band: rows fill the columns across, then start the next line. The band's child
// bands print in the same cell below it.
void Engine::showCell(const TfrxDataBand* band) {
    const double cellWidth = band->columnWidth > 0 ? band->columnWidth : band->width() / band->columns;
    auto render = [&] {
        BandOutput out = renderBand(band, cellWidth);
        std::unordered_set<const TfrxBand*> chain{band};
        for (const TfrxBand* child = nextChild(band, chain); child; child = nextChild(child, chain)) {
            chain.insert(child);
            if (!child->visible())
                continue;
            BandOutput part = renderBand(child, cellWidth);
            for (Placed& p : part.objects) {
                translate(p, child->left() - band->left(), out.height);
                out.objects.push_back(std::move(p));
            }
            out.height += part.height;
        }
        return out;
    };
    if (m_cell.band != band)
        m_cell = {};
    BandOutput out = render();
    if (m_cell.column > 0 && m_cell.top + out.height > m_bottom + LayoutEps)
        m_cell = {}; // the cell does not fit beside the others: start a new line
    if (m_cell.column == 0) {
        if (m_y + out.height > m_bottom + LayoutEps && !atPageTop()) {
            newPage();
            out = render();
        }
        if (m_y + out.height > m_bottom + LayoutEps)
            cutAtPageBottom(out, m_bottom - m_y, band);
        m_cell = CellLine{band, 0, m_y, 0};
    }
    placed(band);
    emit(out, band->left() + m_cell.column * (cellWidth + band->columnGap), m_cell.top);
    m_cell.height = std::max(m_cell.height, out.height);
    m_y = m_cell.top + m_cell.height;
    if (++m_cell.column >= band->columns)
        m_cell = {};
}

// A band taller than the space a page leaves for it, and not allowed to split, is cut at the page bottom.
void Engine::cutAtPageBottom(BandOutput& out, double height, const TfrxBand* band) {
    m_run.report(QStringLiteral("%1: the band is taller than the space a page leaves for it and is cut at the page "
                                "bottom")
                     .arg(band->name()));
    clipOutput(out, height);
}

// The band of the row waiting in the page totals is on its page now.
void Engine::placed(const TfrxBand* band) {
    if (m_pendingRow && m_pendingRow->band == band)
        m_pendingRow.reset();
}

// A band allowed to split prints what fits on this page and the rest on the next ones: texts break between lines,
// lines and shapes are cut in two, other objects move to the next page whole.
void Engine::emitSplit(BandOutput out, double x, const TfrxBand* band) {
    std::vector<Placed> rest = std::move(out.objects);
    double remaining = out.height;
    while (true) {
        const double avail = std::max(0.0, m_bottom - m_y);
        if (remaining <= avail + LayoutEps || m_capture) {
            placed(band);
            BandOutput part;
            part.objects = std::move(rest);
            emit(part, x, m_y);
            m_y += remaining;
            return;
        }
        const bool fresh = atPageTop();
        if (fresh && avail < 1) {
            m_run.report(QStringLiteral("no room on the page for the rest of a split band"));
            return;
        }
        SplitOutput parts = splitOutput(std::move(rest), remaining, avail, fresh);
        if (!parts.here.objects.empty())
            placed(band); // the row counts where it begins to show
        emit(parts.here, x, m_y);
        m_y += avail;
        remaining = parts.laterHeight;
        rest = std::move(parts.later);
        newPage();
    }
}

void Engine::beginKeep() {
    // A row whose band starts the block moves with it.
    const size_t totals = m_pendingRow ? m_pendingRow->totals : m_aggregates.pageMark();
    if (m_keepDepth++ == 0 && !m_capture)
        m_keep = KeepMark{m_out.pages.size(), page().items.size(), m_y, totals, atPageTop()};
}

void Engine::endKeep() {
    if (--m_keepDepth == 0)
        m_keep.reset();
}

// Whether `band` prints as part of the data run of `link`: its band, header, footer, groups and details.
bool inRun(const DataLink* link, const TfrxBand* band) {
    if (!band)
        return false;
    if (band == link->band || band == link->header || band == link->footer)
        return true;
    for (const GroupLink& g : link->groups) {
        if (band == g.header || band == g.footer)
            return true;
    }
    return std::any_of(link->details.begin(), link->details.end(),
                       [band](const auto& detail) { return inRun(detail.get(), band); });
}

const TfrxReportPage* reportPageNamed(const ReportTemplate& report, const QString& name) {
    for (int p = 0; p < report.PagesCount(); ++p) {
        auto* page = dynamic_cast<const TfrxReportPage*>(report.Pages(p));
        if (page && page->name().compare(name, Qt::CaseInsensitive) == 0)
            return page;
    }
    return nullptr;
}

// Prints the bands of a subreport's page from the current position, `x` units from the left margin. With
// `capture` the output is collected (positions relative to the subreport) instead, with no page breaks, and the
// height it takes is returned.
double Engine::runSubreport(const TfrxSubreport* sub, double x, std::vector<Placed>* capture) {
    const TfrxReportPage* subPage = reportPageNamed(m_report, sub->pageName);
    if (!subPage) {
        m_run.report(QStringLiteral("%1: the subreport's page %2 does not exist").arg(sub->name(), sub->pageName));
        return 0;
    }
    if (subPage == m_page ||
        std::find(m_subreportPages.begin(), m_subreportPages.end(), subPage) != m_subreportPages.end()) {
        m_run.report(QStringLiteral("%1: the subreport's page %2 contains itself").arg(sub->name(), sub->pageName));
        return 0;
    }
    if (int(m_subreportPages.size()) >= limits::MaxSubreportDepth) {
        m_run.report(QStringLiteral("%1: subreports nested more than %2 deep are not printed")
                         .arg(sub->name())
                         .arg(limits::MaxSubreportDepth));
        return 0;
    }
    auto it = m_subreportBands.find(subPage);
    if (it == m_subreportBands.end()) {
        it = m_subreportBands.emplace(subPage, linkPageBands(*subPage)).first;
        for (const QString& problem : it->second.problems)
            m_run.report(problem);
    }
    const PageBands& bands = it->second;
    const Placement savedPlace = m_place;
    std::vector<Placed>* const savedCapture = m_capture;
    const double savedY = m_y, savedBottom = m_bottom;
    m_subreportPages.push_back(subPage);
    m_place = Placement{subPage, x, subPage->printableWidth()};
    m_cell = {};
    if (capture) {
        m_capture = capture;
        m_y = 0;
        m_bottom = std::numeric_limits<double>::max();
    }
    showBand(bands.reportTitle);
    for (const auto& master : bands.masters)
        printDataLink(master.get());
    showBand(bands.reportSummary);
    const double height = m_y;
    m_subreportPages.pop_back();
    m_place = savedPlace;
    m_cell = {};
    m_capture = savedCapture;
    if (capture) {
        m_y = savedY;
        m_bottom = savedBottom;
    }
    return height;
}

// Subreports that print as bands of their own start at their top within the band; the next band goes below the
// band or the longest subreport, whichever ends lower.
void Engine::printSubreports(const TfrxBand* band, double x, double top, size_t pageBefore) {
    size_t endPage = m_out.pages.size();
    double endY = m_y;
    bool any = false;
    for (const auto& child : band->children()) {
        auto* sub = dynamic_cast<const TfrxSubreport*>(child.get());
        if (!sub || !sub->visible() || sub->printOnParent)
            continue;
        any = true;
        m_y = m_out.pages.size() == pageBefore ? top + sub->top() : endY;
        runSubreport(sub, m_place.x + x + sub->left(), nullptr);
        if (m_out.pages.size() > endPage) {
            endPage = m_out.pages.size();
            endY = m_y;
        } else {
            endY = std::max(endY, m_y);
        }
    }
    if (any)
        m_y = endY;
}

void Engine::startPage() {
    if (m_out.pages.size() >= size_t(limits::MaxPreparedPages))
        throw LimitReached{QStringLiteral("it has more than %1 pages").arg(limits::MaxPreparedPages)};
    PreparedPage p;
    p.paperSize = QSizeF(m_page->paperWidth * UnitsPerMm, m_page->paperHeight * UnitsPerMm);
    p.landscape = m_page->landscape;
    p.paperSizeCode = m_page->paperSize;
    m_out.pages.push_back(std::move(p));
    ++m_values.counters().page;
    ++m_values.counters().pageInSection;
    m_pageIsFirstOfSection = m_nextIsFirstOfSection;
    m_nextIsFirstOfSection = false;
    m_y = 0;
    m_column = 0;
    m_columnTop = -1;
    m_contentTop = 0;
    m_cell = {};
    m_aggregates.reset(AggregateReset::Page, nullptr);
    m_objects.showRepeatedAgain();
    m_repeatedOnPage.clear();
    const Placement place = m_place;
    m_place = mainPlacement();

    const double reserve =
        m_bands.pageFooter ? edgeHeight(m_bands.pageFooter, m_bands.pageFooter->printOnFirstPage, m_bands.columnFooter)
                           : edgeHeight(nullptr, true, m_bands.columnFooter);
    // An endless page grows with what it holds, up to the largest paper; the rest goes on to another page.
    const double printable = m_page->endlessHeight
                                 ? (limits::MaxPaperMm - m_page->topMargin - m_page->bottomMargin) * UnitsPerMm
                                 : m_page->printableHeight();
    m_bottom = printable - reserve;

    // Objects placed on the page itself print on every page, under the bands.
    emit(m_objects.renderPageObjects(m_bands.pageObjects, m_page->printableWidth(), m_page->printableHeight()), 0, 0);
    m_contentTop = m_bodyTop = m_y;
    // A report title above the page header: printTitle prints the header below it.
    m_titleWaits = m_pageIsFirstOfSection && m_bands.reportTitle && m_page->titleBeforeHeader;
    if (!m_titleWaits)
        printPageHead();
    m_place = place;
}

// The bands that open every page: page and column header, and the headers that repeat while their data runs.
void Engine::printPageHead() {
    const Placement place = m_place;
    m_place = mainPlacement();
    // What opens a page never opens another: a band that does not fit is cut instead, or a header taller than the
    // page would open pages without end.
    m_openingPage = true;
    if (m_bands.pageHeader && (!m_pageIsFirstOfSection || m_bands.pageHeader->printOnFirstPage))
        showBand(m_bands.pageHeader);
    showBand(m_bands.columnHeader);
    m_contentTop = m_y;
    // Headers marked for it repeat at the top of every page while their data runs.
    // By index: a header that prints a subreport starts runs of its own.
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const Run run = m_runs[i];
        m_place = run.place;
        for (const GroupLink& g : run.link->groups) {
            if (g.header->reprintOnNewPage &&
                std::find(m_activeGroups.begin(), m_activeGroups.end(), g.header) != m_activeGroups.end())
                showBand(g.header, true);
        }
        if (run.link->header && run.link->header->reprintOnNewPage)
            showBand(run.link->header, true);
    }
    m_bodyTop = m_y;
    m_place = place;
    m_openingPage = false;
}

// Height of a page header or footer and the column band beside it, as far as they print on this page.
double Engine::edgeHeight(const TfrxBand* pageBand, bool printOnFirstPage, const TfrxBand* columnBand) const {
    double height = 0;
    if (pageBand && pageBand->visible() && (!m_pageIsFirstOfSection || printOnFirstPage))
        height += pageBand->height();
    if (columnBand && columnBand->visible())
        height += columnBand->height();
    return height;
}

// The report title is the first output of a section that may break pages: with its child bands it goes on over the
// next pages when it does not fit, and what follows it moves to the next page when it does not fit below it.
void Engine::printTitle() {
    if (!m_bands.reportTitle)
        return;
    const size_t pageIndex = m_out.pages.size();
    const double top = m_y;
    // The header printed below the title needs its room.
    const double reserve = !m_titleWaits        ? 0
                           : m_bands.pageHeader ? edgeHeight(m_bands.pageHeader, m_bands.pageHeader->printOnFirstPage,
                                                             m_bands.columnHeader)
                                                : edgeHeight(nullptr, true, m_bands.columnHeader);
    m_bottom -= reserve;
    showBand(m_bands.reportTitle);
    if (m_out.pages.size() != pageIndex)
        return; // the next page opened with its header as usual
    m_bottom += reserve;
    if (m_titleWaits) {
        m_titleWaits = false;
        const bool printed = m_y > top + LayoutEps;
        printPageHead();
        if (printed)
            m_bodyTop = top; // what follows can move to a page without the title
    }
    m_contentTop = m_y;
}

void Engine::endPage(bool last) {
    const Placement place = m_place;
    m_place = mainPlacement();
    if (m_bands.columnFooter && m_bands.columnFooter->visible()) {
        const double saved = m_bottom;
        m_bottom = std::numeric_limits<double>::max();
        showBand(m_bands.columnFooter);
        m_bottom = saved;
    }
    const TfrxPageFooter* footer = m_bands.pageFooter;
    if (footer && footer->visible() && (!m_pageIsFirstOfSection || footer->printOnFirstPage) &&
        (!last || footer->printOnLastPage)) {
        BandOutput out = renderBand(footer, m_page->printableWidth());
        const double y = m_page->endlessHeight ? m_y : m_page->printableHeight() - out.height;
        emit(out, footer->left(), y);
        m_y = std::max(m_y, y + out.height);
    }
    if (m_bands.overlay && m_bands.overlay->visible())
        emit(renderBand(m_bands.overlay, m_page->printableWidth()), 0, 0);
    if (m_page->endlessHeight) {
        const double needed = m_y + (m_page->topMargin + m_page->bottomMargin) * UnitsPerMm;
        page().paperSize.setHeight(std::max(page().paperSize.height(), needed));
    }
    m_place = place;
}

void Engine::newPage() {
    if (m_capture || m_openingPage)
        return; // output printed on a parent band, or while a page opens, never breaks
    // A block kept together that has started on this page moves to the next one whole.
    std::vector<PageItem> moved;
    std::vector<RepeatedText> movedRepeats;
    double movedHeight = 0;
    const bool move = m_keep && m_keep->page == m_out.pages.size() && !m_keep->atTop;
    if (move) {
        for (const RepeatedText& r : m_repeatedOnPage) {
            if (r.item >= m_keep->items)
                movedRepeats.push_back(r);
        }
        std::vector<PageItem>& items = page().items;
        const auto from = items.begin() + std::ptrdiff_t(m_keep->items);
        moved.assign(std::make_move_iterator(from), std::make_move_iterator(items.end()));
        items.erase(from, items.end());
        movedHeight = m_y - m_keep->y;
    }
    // Rows whose band goes to the next page count in its totals, not in this page's footer.
    std::optional<size_t> rowsFrom;
    if (m_pendingRow)
        rowsFrom = m_pendingRow->totals;
    if (move)
        rowsFrom = std::min(rowsFrom.value_or(m_keep->totals), m_keep->totals);
    const Aggregates::PageRows rows = rowsFrom ? m_aggregates.takePageRowsSince(*rowsFrom) : Aggregates::PageRows{};
    endPage(false);
    startPage();
    m_aggregates.addPageRows(rows);
    if (m_pendingRow)
        m_pendingRow->totals = m_pendingRow->totals - *rowsFrom;
    if (move) {
        const double dy = m_y - m_keep->y;
        const size_t movedFrom = m_keep->items;
        m_keep = KeepMark{m_out.pages.size(), page().items.size(), m_y, m_keep->totals - *rowsFrom, true};
        for (PageItem& item : moved) {
            offsetItem(item, 0, dy);
            page().items.push_back(std::move(item));
        }
        showMovedRepeats(std::move(movedRepeats), movedFrom, m_keep->items);
        m_y += movedHeight;
    }
}

TfrxDBDataset* Engine::dataSetOf(const TfrxDataBand* band) {
    if (band->dataSetName.isEmpty())
        return nullptr;
    TfrxDBDataset* ds = m_values.findDataSet(band->dataSetName);
    if (!ds)
        m_run.report(QStringLiteral("%1: data set %2 is not known; the band prints no rows")
                         .arg(band->name(), band->dataSetName));
    return ds;
}

bool Engine::hasDetailRows(const DataLink* link) {
    for (const auto& detail : link->details) {
        const TfrxDataBand* band = detail->band;
        if (band->dataSetName.isEmpty() ? band->rowCount > 0 : [&] {
                TfrxDBDataset* ds = m_values.findDataSet(band->dataSetName);
                return ds && ds->recordCount() > 0;
            }())
            return true;
    }
    return false;
}

void Engine::printDataLink(DataLink* link) {
    const TfrxDataBand* band = link->band;
    if (band->rowCount > limits::MaxBandRows)
        throw LimitReached{QStringLiteral("%1 asks for %2 rows, more than %3 rows")
                               .arg(band->name())
                               .arg(band->rowCount)
                               .arg(limits::MaxBandRows)};
    TfrxDBDataset* ds = dataSetOf(band);
    const int rows = rowsToPrint(band, ds);
    if (rows <= 0)
        return;
    // Line and Line# count this band's rows; the outer band's count comes back when it ends.
    ReportValues::Counters& counters = m_values.counters();
    const ReportValues::Counters outer = counters;
    counters.line = counters.lineInGroup = 0;
    m_runs.push_back(Run{link, m_place});
    const std::optional<PendingRow> outerRow = m_pendingRow; // a row whose band holds this run (a subreport)
    m_aggregates.reset(AggregateReset::DataRun, band);
    if (ds)
        ds->first();
    showRepeatedAgain(link);

    OpenGroups groups{std::vector<QString>(link->groups.size()), std::vector<int>(link->groups.size(), 0)};
    bool printedAny = false;
    for (int r = 0; r < rows; ++r) {
        m_run.step();
        if (r > 0 && ds)
            ds->next();
        if (!rowPrints(link))
            continue;
        if (!printedAny) {
            groups.values = groupValues(link);
            openGroups(link, groups, 0);
            if (link->header)
                showBand(link->header, true);
        } else {
            followGroups(link, groups, ds);
        }
        printRow(link, groups, !printedAny);
        printedAny = true;
    }
    if (printedAny) {
        closeGroups(link, groups, 0);
        if (link->footer && !band->footerAfterEach)
            showBand(link->footer, true);
    }
    m_runs.pop_back();
    m_pendingRow = outerRow;
    counters.line = outer.line;
    counters.lineInGroup = outer.lineInGroup;
}

int Engine::rowsToPrint(const TfrxDataBand* band, TfrxDBDataset* ds) const {
    if (band->dataSetName.isEmpty())
        return band->rowCount;
    const int rows = ds ? ds->recordCount() : 0;
    return band->rowCount > 0 ? std::min(rows, band->rowCount) : rows;
}

// A row prints unless the band's filter refuses it or its details have no rows and the band asks for some.
bool Engine::rowPrints(const DataLink* link) {
    const TfrxDataBand* band = link->band;
    if (!band->filter.trimmed().isEmpty()) {
        try {
            if (!truthy(m_values.evaluate(band, band->filter)))
                return false;
        } catch (const Error& e) {
            m_run.report(QStringLiteral("%1: filter: %2").arg(band->name(), e.message()));
        }
    }
    return link->details.empty() || band->printIfDetailEmpty || hasDetailRows(link);
}

// Repeated values show again in a new run and in a new group.
void Engine::showRepeatedAgain(const DataLink* link) {
    m_objects.showRepeatedAgain([link](const TfrxBand* b) { return inRun(link, b); });
}

std::vector<QString> Engine::groupValues(const DataLink* link) {
    std::vector<QString> out(link->groups.size());
    for (size_t g = 0; g < link->groups.size(); ++g)
        out[g] = m_values.evaluateToText(link->groups[g].header, link->groups[g].header->condition);
    return out;
}

void Engine::openGroups(const DataLink* link, OpenGroups& groups, size_t from) {
    const size_t groupCount = link->groups.size();
    if (from < groupCount)
        showRepeatedAgain(link);
    for (size_t g = from; g < groupCount; ++g) {
        const TfrxGroupHeader* header = link->groups[g].header;
        m_aggregates.reset(AggregateReset::Group, header);
        groups.rows[g] = 0;
        m_values.counters().lineInGroup = 0;
        if (header->startNewPage && m_y > m_contentTop + LayoutEps)
            newPage();
        if (header->keepTogether)
            beginKeep();
        m_activeGroups.push_back(header);
        showBand(header, true);
    }
}

void Engine::closeGroups(const DataLink* link, const OpenGroups& groups, size_t downTo) {
    for (size_t g = link->groups.size(); g-- > downTo;) {
        const GroupLink& group = link->groups[g];
        if (group.footer && !(group.footer->hideIfSingleDataRecord && groups.rows[g] == 1))
            showBand(group.footer, true);
        m_activeGroups.erase(std::remove(m_activeGroups.begin(), m_activeGroups.end(), group.header),
                             m_activeGroups.end());
        if (group.header->keepTogether)
            endKeep();
    }
}

// Before a row after the first: the groups from the outermost whose condition changed close on the last row and
// open again on this one.
void Engine::followGroups(const DataLink* link, OpenGroups& groups, TfrxDBDataset* ds) {
    const size_t groupCount = link->groups.size();
    if (groupCount == 0)
        return;
    const std::vector<QString> now = groupValues(link);
    size_t changed = groupCount;
    for (size_t g = 0; g < groupCount; ++g) {
        if (now[g] != groups.values[g]) {
            changed = g;
            break;
        }
    }
    if (changed == groupCount)
        return;
    if (ds)
        ds->prior(); // footers show the group's last row
    closeGroups(link, groups, changed);
    if (ds)
        ds->next();
    groups.values = now;
    openGroups(link, groups, changed);
}

// One row of the band with its detail runs, counted and added to the totals.
void Engine::printRow(DataLink* link, OpenGroups& groups, bool first) {
    const TfrxDataBand* band = link->band;
    ReportValues::Counters& counters = m_values.counters();
    ++counters.line;
    ++counters.lineInGroup;
    for (int& n : groups.rows)
        ++n;
    if (band->startNewPage && !first)
        newPage();
    m_pendingRow = PendingRow{band, m_aggregates.pageMark()};
    m_aggregates.accumulate(band, m_values, m_run);
    // A row kept together moves to the next page with its child and detail bands.
    if (band->keepTogether)
        beginKeep();
    showBand(band, true);
    m_pendingRow.reset(); // the band printed nothing
    for (const auto& detail : link->details)
        printDataLink(detail.get());
    if (band->footerAfterEach && link->footer)
        showBand(link->footer, true);
    if (band->keepTogether)
        endKeep();
}

void Engine::runPage(const TfrxReportPage& reportPage) {
    auto usable = [](double mm) { return mm > 0 && mm <= limits::MaxPaperMm; }; // false for NaN too
    if (!usable(reportPage.paperWidth) || !usable(reportPage.paperHeight)) {
        m_run.report(QStringLiteral("%1: the paper size %2 × %3 mm is not usable (1 to %4 mm); the page is not printed")
                         .arg(reportPage.name())
                         .arg(reportPage.paperWidth)
                         .arg(reportPage.paperHeight)
                         .arg(limits::MaxPaperMm));
        return;
    }
    m_page = &reportPage;
    m_bands = linkPageBands(reportPage);
    for (const QString& problem : m_bands.problems)
        m_run.report(problem);
    m_nextIsFirstOfSection = true;
    if (reportPage.resetPageNumbers)
        m_values.counters().pageInSection = 0;
    m_place = mainPlacement();
    startPage();
    printTitle();
    for (const auto& master : m_bands.masters)
        printDataLink(master.get());
    showBand(m_bands.reportSummary);
    endPage(true);
}

PreparedReport Engine::run() {
    m_out.print = m_report.printOptions;
    if (m_out.print.duplex == DuplexMode::None) {
        // The designer keeps two-sided printing in the page setup; the first report page speaks for the job.
        for (int p = 0; p < m_report.PagesCount(); ++p) {
            if (const auto* page = dynamic_cast<const TfrxReportPage*>(m_report.Pages(p))) {
                m_out.print.duplex = page->duplex;
                break;
            }
        }
    }
    m_out.reportName = m_report.reportName;
    try {
        runPages();
    } catch (const LimitReached& limit) {
        m_run.report(QStringLiteral("the report is not prepared: %1").arg(limit.reason));
        m_out.pages.clear();
        m_stopped = true;
    }
    return std::move(m_out);
}

void Engine::runPages() {
    m_aggregates.collect(m_report, m_values, m_run);

    // Pages named by subreports print where the subreports stand, not as pages of their own.
    QSet<QString> subreportPages;
    for (const TfrxComponent* c : m_report.AllObjects()) {
        if (auto* sub = dynamic_cast<const TfrxSubreport*>(c))
            subreportPages.insert(sub->pageName.toLower());
    }
    for (int p = 0; p < m_report.PagesCount(); ++p) {
        auto* page = dynamic_cast<const TfrxReportPage*>(m_report.Pages(p));
        if (!page || subreportPages.contains(page->name().toLower()))
            continue;
        if (!page->dataSetName.isEmpty()) {
            TfrxDBDataset* ds = m_values.findDataSet(page->dataSetName);
            if (!ds) {
                m_run.report(QStringLiteral("%1: data set %2 is not known").arg(page->name(), page->dataSetName));
                continue;
            }
            const int rows = ds->recordCount();
            ds->first();
            for (int r = 0; r < rows; ++r) {
                if (r > 0)
                    ds->next();
                runPage(*page);
            }
            continue;
        }
        runPage(*page);
    }
}

} // namespace

PreparedReport prepareReport(const ReportTemplate& report, const EngineServices& services, QStringList& messages) {
    // Texts are measured here: with the fonts they will be painted in, from the first report of the run on.
    installFontSubstitutions();
    const QDateTime start = QDateTime::currentDateTime();
    QStringList firstMessages;
    Engine first(report, services, firstMessages, 0, start);
    PreparedReport result = first.run();
    if (first.usedTotalPages() && !first.stopped()) {
        // Second pass: the total is known now.
        Engine second(report, services, messages, int(result.pages.size()), start);
        result = second.run();
    } else {
        messages << firstMessages;
    }
    return result;
}

} // namespace qrx::report
