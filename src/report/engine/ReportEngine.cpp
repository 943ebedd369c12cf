#include "report/engine/ReportEngine.h"

#include "platform/Error.h"
#include "report/ReportLimits.h"
#include "report/TfrxDBDataset.h"
#include "report/engine/PageBands.h"
#include "report/engine/RtfText.h"
#include "report/engine/TextMeasure.h"
#include "report/expr/Expression.h"
#include "report/model/TfrxViews.h"
#include "report/render/Barcode.h"
#include "report/render/PagePainter.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

namespace qrx::report {

namespace {

constexpr double Eps = 0.01;

Qt::PenStyle penStyleOf(TfrxFrameStyle style) {
    switch (style) {
    case TfrxFrameStyle::Dash:
        return Qt::DashLine;
    case TfrxFrameStyle::Dot:
        return Qt::DotLine;
    case TfrxFrameStyle::DashDot:
        return Qt::DashDotLine;
    case TfrxFrameStyle::DashDotDot:
        return Qt::DashDotDotLine;
    default:
        return Qt::SolidLine;
    }
}

FrameStyle frameOf(const TfrxFrame& frame) {
    FrameStyle out;
    out.sides = frame.typ & 15;
    out.width = frame.width;
    out.color = frame.color;
    out.style = penStyleOf(frame.style);
    out.doubleLine = frame.style == TfrxFrameStyle::Double;
    return out;
}

CheckStyle checkStyleOf(TfrxCheckStyle s) {
    return CheckStyle(int(s));
}

// Moves an item to its final box (lines run along the box: horizontal, vertical or diagonal).
void placeItem(PageItem& item, const QRectF& r, bool diagonal) {
    std::visit(
        [&](auto& it) {
            using T = std::decay_t<decltype(it)>;
            if constexpr (std::is_same_v<T, LineItem>) {
                if (diagonal || (r.width() != 0 && r.height() != 0)) {
                    it.from = r.topLeft();
                    it.to = r.bottomRight();
                } else {
                    it.from = r.topLeft();
                    it.to = r.height() == 0 ? r.topRight() : r.bottomLeft();
                }
            } else {
                it.rect = r;
            }
        },
        item);
}

void offsetItem(PageItem& item, double dx, double dy) {
    std::visit(
        [&](auto& it) {
            using T = std::decay_t<decltype(it)>;
            if constexpr (std::is_same_v<T, LineItem>) {
                it.from += QPointF(dx, dy);
                it.to += QPointF(dx, dy);
            } else {
                it.rect.translate(dx, dy);
            }
        },
        item);
}

bool truthy(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare(u"True", Qt::CaseInsensitive) == 0 || s == u"1";
    }
    return v.toBool();
}

QString stripHtmlTags(const QString& text) {
    static const QRegularExpression tags(QStringLiteral("</?(b|i|u|s|sub|sup|font)(\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.remove(tags);
    return out;
}

std::pair<QString, QString> delimitersOf(const QString& spec) {
    const qsizetype comma = spec.indexOf(u',');
    if (comma <= 0 || comma == spec.size() - 1)
        return {QStringLiteral("["), QStringLiteral("]")};
    return {spec.left(comma), spec.mid(comma + 1)};
}

const TfrxBand* bandOf(const TfrxComponent* c) {
    for (; c; c = c->parent()) {
        if (auto* band = dynamic_cast<const TfrxBand*>(c))
            return band;
    }
    return nullptr;
}

// One object's output within its band, before stretching moves it.
struct Placed {
    PageItem item;
    QRectF rect;
    double grow = 0;        // height added by stretching
    bool maxHeight = false; // stretches to the band's bottom
    bool diagonal = false;
    TfrxAlign dock = TfrxAlign::None; // left or right docking, applied once the band's objects are placed
};

// The farthest reach so far over ranges of height slots: a segment tree whose ranges can only be raised, so a
// band of many docked objects is placed in n log n.
class Reach {
public:
    explicit Reach(size_t slots)
        : m_slots(std::max<size_t>(slots, 1)), m_best(4 * m_slots, Lowest), m_raised(4 * m_slots, Lowest) {}

    double highest(size_t from, size_t to) const { return query(1, 0, m_slots, from, to); }
    void raise(size_t from, size_t to, double value) { update(1, 0, m_slots, from, to, value); }

private:
    static constexpr double Lowest = -std::numeric_limits<double>::infinity();

    double query(size_t node, size_t lo, size_t hi, size_t from, size_t to) const {
        if (to <= lo || hi <= from)
            return Lowest;
        if (from <= lo && hi <= to)
            return m_best[node];
        const size_t mid = (lo + hi) / 2;
        return std::max({m_raised[node], query(2 * node, lo, mid, from, to), query(2 * node + 1, mid, hi, from, to)});
    }

    void update(size_t node, size_t lo, size_t hi, size_t from, size_t to, double value) {
        if (to <= lo || hi <= from)
            return;
        if (from <= lo && hi <= to) {
            m_raised[node] = std::max(m_raised[node], value);
            m_best[node] = std::max(m_best[node], value);
            return;
        }
        const size_t mid = (lo + hi) / 2;
        update(2 * node, lo, mid, from, to, value);
        update(2 * node + 1, mid, hi, from, to, value);
        m_best[node] = std::max({m_raised[node], m_best[2 * node], m_best[2 * node + 1]});
    }

    size_t m_slots;
    std::vector<double> m_best;
    std::vector<double> m_raised;
};

// Objects docked left line up from the left edge in the order of their stored positions, each after the docked
// objects beside it (vertically overlapping); objects docked right line up from the right edge the same way.
void dockSideways(std::vector<Placed>& objects, double parentWidth) {
    for (const TfrxAlign side : {TfrxAlign::Left, TfrxAlign::Right}) {
        std::vector<Placed*> docked;
        std::vector<qint64> edges; // tops and bottoms in steps of Eps: the slots' bounds
        for (Placed& p : objects) {
            if (p.dock != side)
                continue;
            docked.push_back(&p);
            edges.push_back(qint64(std::llround(p.rect.top() / Eps)));
            edges.push_back(qint64(std::llround(p.rect.bottom() / Eps)));
        }
        if (docked.empty())
            continue;
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        const auto slot = [&edges](double y) {
            return size_t(std::lower_bound(edges.begin(), edges.end(), qint64(std::llround(y / Eps))) - edges.begin());
        };
        const bool left = side == TfrxAlign::Left;
        std::stable_sort(docked.begin(), docked.end(), [left](const Placed* a, const Placed* b) {
            return left ? a->rect.left() < b->rect.left() : a->rect.right() > b->rect.right();
        });
        // Left: how far right the docked objects reach; right: how far left (negated, so both take the maximum).
        Reach reach(edges.size());
        for (Placed* p : docked) {
            QRectF& rect = p->rect;
            const size_t from = slot(rect.top());
            const size_t to = slot(rect.bottom());
            const double beside = reach.highest(from, to);
            const double edge = left ? std::max(0.0, beside) : std::min(parentWidth, -beside);
            rect.moveLeft(left ? edge : edge - rect.width());
            reach.raise(from, to, left ? rect.right() : -rect.left());
        }
    }
}

// Dot-matrix templates are drawn on a grid of 10 characters an inch: 12-point Courier New (0.6 em wide) keeps
// their text in its columns.
QFont dotMatrixFont(const TfrxFont& templateFont) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(12);
    font.setBold(templateFont.style & fsBold);
    font.setItalic(templateFont.style & fsItalic);
    font.setUnderline(templateFont.style & fsUnderline);
    return font;
}

struct BandOutput {
    double height = 0;
    std::vector<Placed> objects;
};

// Raised when the report would pass one of the engine's bounds; nothing of it is then printed.
struct LimitReached {
    QString reason;
};

class Engine final : public ExprContext {
public:
    Engine(const ReportTemplate& report, const EngineServices& services, QStringList& messages, int totalPages,
           QDateTime start)
        : m_report(report), m_services(services), m_messages(messages), m_totalPages(totalPages), m_start(start),
          m_budget(limits::MaxPrepareSteps) {}

    PreparedReport run();
    bool usedTotalPages() const { return m_usedTotalPages; }
    bool stopped() const { return m_stopped; }

    // ExprContext
    QVariant fieldValue(const QString& dataSet, const QString& field) override;
    std::optional<QVariant> variable(const QString& name) override;
    QVariant aggregateValue(const AggregateCall& call) override;
    std::optional<QVariant> userFunction(const QString& name, const QVariantList& arguments) override;
    QDateTime now() const override { return m_start; }

private:
    enum class Reset { Never, Page, DataRun, Group };
    struct AggSlot {
        AggregateCall call;
        Aggregator aggregator;
        const TfrxDataBand* target = nullptr;
        Reset reset = Reset::Never;
        const TfrxBand* resetBand = nullptr;
    };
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
    };
    struct Run {
        DataLink* link = nullptr;
        TfrxDBDataset* dataSet = nullptr;
        int line = 0;
        int lineInGroup = 0;
        Placement place;
    };

    void report(const QString& text);
    void step();
    void runPages();
    void runPage(const TfrxReportPage& page);
    void collectAggregates();
    void resetAggregates(Reset reset, const TfrxBand* band);
    void accumulate(const TfrxDataBand* band);

    void startPage();
    void endPage(bool last);
    void newPage();
    bool showBand(const TfrxBand* band, bool columnar = false);
    void printBand(const TfrxBand* band, bool columnar);
    void showCell(const TfrxDataBand* band);
    void emit(const BandOutput& out, double x, double y);
    void emitSplit(BandOutput out, double x);
    void clipOutput(BandOutput& out, double height, const TfrxBand* band);
    void beginKeep();
    void endKeep();
    Placement mainPlacement() const { return {m_page, 0, m_page->printableWidth()}; }
    double runSubreport(const TfrxSubreport* sub, double x, std::vector<Placed>* capture);
    void printSubreports(const TfrxBand* band, double x, double top, size_t pageBefore);
    BandOutput renderBand(const TfrxBand* band, double width);
    std::optional<Placed> renderView(const TfrxComponent* object, double parentWidth, double parentHeight,
                                     bool stretchAllowed);
    const TfrxBand* childOf(const TfrxBand* band) const;
    const TfrxBand* nextChild(const TfrxBand* band, const std::vector<const TfrxBand*>& chain);

    void printDataLink(DataLink* link);
    bool hasDetailRows(const DataLink* link);
    TfrxDBDataset* dataSetOf(const TfrxDataBand* band);

    const MemoText& memoTextOf(const TfrxComponent* view, const QString& text, const QString& delimiters);
    QString expandText(const TfrxComponent* view, const QString& text, const QString& delimiters,
                       const std::vector<DisplayFormat>& formats, const DisplayFormat& fallback);
    QVariant evaluate(const TfrxComponent* owner, const QString& expression);
    QString evaluateToText(const TfrxComponent* owner, const QString& expression);
    QVariant dataFieldValue(const TfrxView& view);

    PreparedPage& page() { return m_out.pages.back(); }
    double bandWidth() const;

    const ReportTemplate& m_report;
    const EngineServices& m_services;
    QStringList& m_messages;
    QSet<QString> m_reported;
    int m_totalPages;
    QDateTime m_start;
    bool m_usedTotalPages = false;
    bool m_stopped = false;
    WorkBudget m_budget;
    qsizetype m_items = 0;

    PreparedReport m_out;
    const TfrxReportPage* m_page = nullptr;
    PageBands m_bands;
    double m_y = 0;
    double m_bottom = 0;
    double m_contentTop = 0;
    double m_columnTop = -1;
    int m_column = 0;
    bool m_openingPage = false; // printing the bands that open a page
    bool m_pageIsFirstOfSection = false;
    bool m_nextIsFirstOfSection = false;
    int m_pageNo = 0;
    int m_pageInSection = 0;
    std::vector<Run*> m_runs;
    std::vector<const TfrxGroupHeader*> m_activeGroups;
    Placement m_place;
    CellLine m_cell;
    std::optional<KeepMark> m_keep;
    int m_keepDepth = 0;
    std::vector<Placed>* m_capture = nullptr; // output of a subreport printed on its parent band
    int m_subreportDepth = 0;
    std::unordered_map<const TfrxReportPage*, PageBands> m_subreportBands;

    std::unordered_map<quint64, AggSlot> m_aggregates;
    // By object and text: a rich-text object expands each of its expressions on its own.
    std::map<std::pair<const TfrxComponent*, QString>, MemoText> m_memoTexts;
    std::unordered_map<QString, Expression> m_expressions;
    std::unordered_map<const TfrxRichView*, QString> m_richHtml;
    int m_variableDepth = 0;
};

void Engine::report(const QString& text) {
    if (m_reported.contains(text))
        return;
    m_reported.insert(text);
    m_messages << text;
}

// One row, band or object worked through; together with the expression terms evaluated they bound the time a
// template may take.
void Engine::step() {
    m_budget.charge(1);
    if (m_budget.spent())
        throw LimitReached{QStringLiteral("it takes more than %1 steps (rows, bands, objects and expression terms)")
                               .arg(limits::MaxPrepareSteps)};
}

// ---------------------------------------------------------------------------------------------------------------
// Expression context

QVariant Engine::fieldValue(const QString& dataSet, const QString& field) {
    TfrxDBDataset* ds = m_services.findDataSet ? m_services.findDataSet(dataSet) : nullptr;
    if (!ds)
        throw Error(QStringLiteral("unknown data set %1").arg(dataSet));
    if (!ds->isOpen())
        return {}; // a closed data set has no rows and reads as nulls
    const MemTable& table = *ds->dataSet();
    const int index = table.fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("data set %1 has no field %2").arg(dataSet, field));
    QVariant v = table.value(index);
    if ((!v.isValid() || v.isNull()) && m_report.convertNulls) {
        switch (table.fields()[size_t(index)].type) {
        case FieldType::Integer:
            return qint64(0);
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::Bcd:
            return 0.0;
        case FieldType::Boolean:
            return false;
        case FieldType::String:
        case FieldType::Memo:
            return QString();
        default:
            return {};
        }
    }
    return v;
}

std::optional<QVariant> Engine::variable(const QString& name) {
    const QString n = name.trimmed();
    auto is = [&](const char* s) { return n.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    if (is("Page#"))
        return m_pageNo;
    if (is("Page"))
        return m_pageInSection;
    if (is("TotalPages#") || is("TotalPages")) {
        m_usedTotalPages = true;
        return m_totalPages;
    }
    if (is("Line#"))
        return m_runs.empty() ? 0 : m_runs.back()->line;
    if (is("Line"))
        return m_runs.empty() ? 0 : m_runs.back()->lineInGroup;
    if (is("CopyName#"))
        return QString();
    for (const TemplateVariable& var : m_report.variables) {
        if (var.name.compare(n, Qt::CaseInsensitive) != 0)
            continue;
        if (var.value.trimmed().isEmpty())
            return QVariant(); // set by the designing program at run time; empty here
        if (m_variableDepth > 16)
            throw Error(QStringLiteral("variable %1 refers to itself").arg(var.name));
        ++m_variableDepth;
        try {
            QVariant v = evaluate(nullptr, var.value);
            --m_variableDepth;
            return v;
        } catch (...) {
            --m_variableDepth;
            throw;
        }
    }
    return std::nullopt;
}

QVariant Engine::aggregateValue(const AggregateCall& call) {
    const auto it = m_aggregates.find(call.id());
    return it == m_aggregates.end() ? QVariant() : it->second.aggregator.value();
}

std::optional<QVariant> Engine::userFunction(const QString& name, const QVariantList& arguments) {
    if (!m_services.userFunction)
        return std::nullopt;
    return m_services.userFunction(name, arguments);
}

const MemoText& Engine::memoTextOf(const TfrxComponent* view, const QString& text, const QString& delimiters) {
    auto it = m_memoTexts.find({view, text});
    if (it == m_memoTexts.end()) {
        const auto [open, close] = delimitersOf(delimiters);
        it = m_memoTexts.emplace(std::pair(view, text), MemoText(text, open, close)).first;
    }
    return it->second;
}

QString Engine::expandText(const TfrxComponent* view, const QString& text, const QString& delimiters,
                           const std::vector<DisplayFormat>& formats, const DisplayFormat& fallback) {
    QStringList errors;
    const QString out = memoTextOf(view, text, delimiters).expand(*this, formats, fallback, &errors);
    for (const QString& e : errors)
        report(QStringLiteral("%1: %2").arg(view->name(), e));
    return out;
}

QVariant Engine::evaluate(const TfrxComponent* owner, const QString& expression) {
    auto it = m_expressions.find(expression);
    if (it == m_expressions.end()) {
        Expression parsed;
        try {
            parsed = Expression::parse(expression);
        } catch (const Error& e) {
            if (owner)
                report(QStringLiteral("%1: %2").arg(owner->name(), e.message()));
            throw;
        }
        it = m_expressions.emplace(expression, parsed).first;
    }
    return it->second.evaluate(*this);
}

QString Engine::evaluateToText(const TfrxComponent* owner, const QString& expression) {
    try {
        return ValueToText(evaluate(owner, expression));
    } catch (const Error& e) {
        report(QStringLiteral("%1: %2").arg(owner->name(), e.message()));
        return QStringLiteral("[%1]").arg(e.message());
    }
}

QVariant Engine::dataFieldValue(const TfrxView& view) {
    try {
        return fieldValue(view.dataSetName, view.dataField);
    } catch (const Error& e) {
        report(QStringLiteral("%1: %2").arg(view.name(), e.message()));
        return {};
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Aggregates

void Engine::collectAggregates() {
    for (int p = 0; p < m_report.PagesCount(); ++p) {
        auto* page = dynamic_cast<const TfrxReportPage*>(m_report.Pages(p));
        if (!page)
            continue;
        const PageBands bands = linkPageBands(*page);
        for (const TfrxComponent* object : page->AllObjects()) {
            auto* memo = dynamic_cast<const TfrxCustomMemoView*>(object);
            if (!memo || !memo->allowExpressions)
                continue;
            const TfrxBand* band = bandOf(memo);
            for (const AggregateCall& call :
                 memoTextOf(memo, memo->memo(), memo->expressionDelimiters).aggregateCalls()) {
                AggSlot slot{call, Aggregator(call.function()), nullptr, Reset::Never, nullptr};
                const DataLink* owner = nullptr;
                if (band) {
                    for (const auto& m : bands.masters) {
                        std::vector<const DataLink*> todo{m.get()};
                        while (!todo.empty() && !owner) {
                            const DataLink* l = todo.back();
                            todo.pop_back();
                            bool match = l->band == band || l->header == band || l->footer == band;
                            for (const GroupLink& g : l->groups) {
                                if (g.header == band || g.footer == band) {
                                    match = true;
                                    slot.reset = Reset::Group;
                                    slot.resetBand = g.header;
                                }
                            }
                            if (match)
                                owner = l;
                            for (const auto& d : l->details)
                                todo.push_back(d.get());
                        }
                    }
                }
                if (!call.bandName().isEmpty()) {
                    slot.target = dynamic_cast<const TfrxDataBand*>(m_report.FindObject(call.bandName()));
                    if (!slot.target)
                        report(QStringLiteral("%1: aggregate over %2, which is not a data band")
                                   .arg(memo->name(), call.bandName()));
                } else if (owner) {
                    slot.target = owner->band;
                } else if (!bands.masters.empty()) {
                    slot.target = bands.masters.front()->band;
                }
                if (slot.reset != Reset::Group) {
                    const BandType type = band ? band->bandType() : BandType::ReportSummary;
                    if (type == BandType::PageHeader || type == BandType::PageFooter ||
                        type == BandType::ColumnHeader || type == BandType::ColumnFooter)
                        slot.reset = Reset::Page;
                    else if (owner)
                        slot.reset = Reset::DataRun, slot.resetBand = owner->band;
                }
                if (call.isRunningTotal())
                    slot.reset = Reset::Never;
                m_aggregates.emplace(call.id(), std::move(slot));
            }
        }
    }
}

void Engine::resetAggregates(Reset reset, const TfrxBand* band) {
    for (auto& [id, slot] : m_aggregates) {
        if (slot.reset == reset && (reset == Reset::Page || slot.resetBand == band))
            slot.aggregator.reset();
    }
}

void Engine::accumulate(const TfrxDataBand* band) {
    for (auto& [id, slot] : m_aggregates) {
        if (slot.target != band || (!band->visible() && !slot.call.countsInvisibleBands()))
            continue;
        try {
            slot.aggregator.add(slot.call.evaluateArgument(*this));
        } catch (const Error& e) {
            report(QStringLiteral("aggregate over %1: %2").arg(band->name(), e.message()));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Objects

std::optional<Placed> Engine::renderView(const TfrxComponent* object, double parentWidth, double parentHeight,
                                         bool stretchAllowed) {
    if (!object->visible())
        return std::nullopt;
    step();
    auto* view = dynamic_cast<const TfrxView*>(object);
    if (!view) {
        return std::nullopt; // generic objects were reported when the template was read
    }
    if (!view->printable || dynamic_cast<const TfrxSubreport*>(view))
        return std::nullopt; // subreports print through their band
    Placed placed;
    QRectF rect(view->left(), view->top(), view->width(), view->height());
    const TfrxFont& font = view->effectiveFont();

    if (auto* memo = dynamic_cast<const TfrxCustomMemoView*>(view)) {
        TextItem t;
        if (!memo->dataField.isEmpty() && !memo->dataSetName.isEmpty()) {
            t.text = FormatDisplayValue(dataFieldValue(*memo), memo->displayFormat);
        } else if (memo->allowExpressions) {
            std::vector<DisplayFormat> formats = memo->formats;
            for (DisplayFormat& f : formats)
                f.hideZeros = memo->displayFormat.hideZeros;
            t.text = expandText(memo, memo->memo(), memo->expressionDelimiters, formats, memo->displayFormat);
        } else {
            t.text = memo->memo();
        }
        t.html = memo->allowHTMLTags;
        t.font = dynamic_cast<const TfrxDMPMemoView*>(memo) ? dotMatrixFont(font) : font.toQFont();
        t.color = font.color;
        t.fill = memo->fill;
        t.frame = frameOf(memo->frame);
        const Qt::Alignment h = memo->hAlign == TfrxHAlign::Right    ? Qt::AlignRight
                                : memo->hAlign == TfrxHAlign::Center ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
        const Qt::Alignment v = memo->vAlign == TfrxVAlign::Bottom   ? Qt::AlignBottom
                                : memo->vAlign == TfrxVAlign::Center ? Qt::AlignVCenter
                                                                     : Qt::AlignTop;
        t.alignment = h | v;
        t.justify = memo->hAlign == TfrxHAlign::Block;
        t.wordWrap = memo->wordWrap;
        t.gapX = memo->gapX;
        t.gapY = memo->gapY;
        t.rotation = memo->rotation;
        t.lineSpacing = memo->lineSpacing;
        t.clip = memo->clipped;
        t.objectName = memo->name();
        if (memo->autoWidth) {
            rect.setWidth(std::ceil(naturalTextWidth(t.html ? stripHtmlTags(t.text) : t.text, t.font)) + 2 * t.gapX);
            t.wordWrap = false; // the box fits the text's longest line
        }
        if (stretchAllowed && memo->stretchMode != TfrxStretchMode::DontStretch) {
            t.rect = rect;
            const double needed = std::ceil(textHeight(t));
            if (memo->stretchMode == TfrxStretchMode::ActualHeight) {
                placed.grow = needed - rect.height();
                rect.setHeight(needed);
            } else {
                placed.grow = std::max(0.0, needed - rect.height());
                rect.setHeight(std::max(rect.height(), needed));
                placed.maxHeight = true;
            }
        }
        placed.item = std::move(t);
    } else if (auto* picture = dynamic_cast<const TfrxPictureView*>(view)) {
        PictureItem p;
        p.image = picture->picture;
        if (!picture->dataField.isEmpty()) {
            const QVariant v = dataFieldValue(*picture);
            const QByteArray bytes = v.toByteArray();
            p.image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
            if (!bytes.isEmpty() && p.image.isNull())
                report(QStringLiteral("%1: the picture in field %2 could not be decoded")
                           .arg(picture->name(), picture->dataField));
        }
        p.stretched = picture->stretched;
        p.keepAspectRatio = picture->keepAspectRatio;
        p.center = picture->center;
        p.fill = picture->fill;
        p.frame = frameOf(picture->frame);
        p.objectName = picture->name();
        placed.item = std::move(p);
    } else if (auto* barcode = dynamic_cast<const TfrxBarcodeBase*>(view)) {
        BarcodeItem b;
        b.type = barcode->barType;
        if (!barcode->expression.isEmpty())
            b.data = evaluateToText(barcode, barcode->expression);
        else if (!barcode->dataField.isEmpty())
            b.data = ValueToText(dataFieldValue(*barcode));
        else
            b.data = expandText(barcode, barcode->text.isEmpty() ? barcode->hexText : barcode->text,
                                QStringLiteral("[,]"), {}, {});
        b.showText = barcode->showText;
        b.calcChecksum = barcode->calcCheckSum;
        b.rotation = barcode->rotation;
        b.zoom = barcode->zoom;
        b.font = font.toQFont();
        b.color = font.color;
        b.fill = barcode->fill;
        b.frame = frameOf(barcode->frame);
        b.objectName = barcode->name();
        // Linear symbols are as long as their modules at the zoom: the object grows (or shrinks) from its left
        // edge, or downwards when turned sideways.
        if (const double length = linearBarcodeLength(b); length > 0) {
            if ((((b.rotation % 360) + 360) % 360 / 90) % 2 == 1)
                rect.setHeight(length);
            else
                rect.setWidth(length);
        }
        placed.item = std::move(b);
    } else if (auto* rich = dynamic_cast<const TfrxRichView*>(view)) {
        RichTextItem r;
        if (rich->allowExpressions) {
            // Expanded in the RTF itself: the values take the formatting of where they stand.
            r.html = rtfToHtml(expandRtfExpressions(rich->rtf, rich->expressionDelimiters, [&](const QString& text) {
                return expandText(rich, text, rich->expressionDelimiters, {}, {});
            }));
        } else {
            auto it = m_richHtml.find(rich);
            if (it == m_richHtml.end())
                it = m_richHtml.emplace(rich, rtfToHtml(rich->rtf)).first;
            r.html = it->second;
        }
        r.fill = rich->fill;
        r.frame = frameOf(rich->frame);
        r.objectName = rich->name();
        placed.item = std::move(r);
    } else if (auto* check = dynamic_cast<const TfrxCheckBoxView*>(view)) {
        CheckBoxItem c;
        if (!check->expression.isEmpty()) {
            try {
                c.checked = truthy(evaluate(check, check->expression));
            } catch (const Error& e) {
                report(QStringLiteral("%1: %2").arg(check->name(), e.message()));
            }
        } else if (!check->dataField.isEmpty()) {
            c.checked = truthy(dataFieldValue(*check));
        } else {
            c.checked = check->checked;
        }
        c.checkedStyle = checkStyleOf(check->checkStyle);
        c.uncheckedStyle = checkStyleOf(check->uncheckStyle);
        c.color = check->checkColor;
        c.fill = check->fill;
        c.frame = frameOf(check->frame);
        c.objectName = check->name();
        placed.item = std::move(c);
    } else if (auto* line = dynamic_cast<const TfrxCustomLineView*>(view)) {
        LineItem l;
        l.width = line->frame.width;
        l.color = line->frame.color;
        l.style = penStyleOf(line->frame.style);
        l.objectName = line->name();
        placed.diagonal = line->diagonal;
        placed.item = std::move(l);
    } else if (auto* shape = dynamic_cast<const TfrxShapeView*>(view)) {
        ShapeItem s;
        s.kind = ShapeKind(int(shape->shape));
        s.curve = shape->curve;
        s.penWidth = shape->frame.width;
        s.penColor = shape->frame.color;
        s.fill = shape->fill;
        s.objectName = shape->name();
        placed.item = std::move(s);
    } else {
        report(QStringLiteral("%1: %2 objects are not printed").arg(view->name(), view->className()));
        return std::nullopt;
    }

    switch (view->align()) {
    case TfrxAlign::Left:
    case TfrxAlign::Right:
        placed.dock = view->align();
        break;
    case TfrxAlign::Center:
        rect.moveLeft((parentWidth - rect.width()) / 2);
        break;
    case TfrxAlign::Width:
        rect.setLeft(0), rect.setWidth(parentWidth);
        break;
    case TfrxAlign::Bottom:
        rect.moveTop(parentHeight - rect.height());
        break;
    case TfrxAlign::Client:
        rect = QRectF(0, 0, parentWidth, parentHeight);
        break;
    case TfrxAlign::None:
        break;
    }
    placed.rect = rect;
    return placed;
}

BandOutput Engine::renderBand(const TfrxBand* band, double width) {
    BandOutput out;
    out.height = band->height();
    for (const auto& child : band->children()) {
        if (auto placed = renderView(child.get(), width, band->height(), band->stretched))
            out.objects.push_back(std::move(*placed));
    }
    dockSideways(out.objects, width);
    if (band->stretched) {
        // Objects below a growing object move down with it; the band grows to hold everything.
        std::vector<QRectF> original;
        for (const Placed& p : out.objects)
            original.push_back(QRectF(p.rect.left(), p.rect.top(), p.rect.width(), p.rect.height() - p.grow));
        for (size_t i = 0; i < out.objects.size(); ++i) {
            double shift = 0;
            for (size_t j = 0; j < out.objects.size(); ++j) {
                const Placed& q = out.objects[j];
                if (i == j || q.grow <= 0)
                    continue;
                const bool below = original[i].top() >= original[j].bottom() - Eps;
                const bool overlaps =
                    original[i].left() < original[j].right() && original[j].left() < original[i].right();
                if (below && overlaps)
                    shift = std::max(shift, q.grow);
            }
            out.objects[i].rect.translate(0, shift);
        }
        for (const Placed& p : out.objects)
            out.height = std::max(out.height, p.rect.bottom());
        for (Placed& p : out.objects) {
            if (p.maxHeight)
                p.rect.setBottom(out.height);
        }
    }
    for (Placed& p : out.objects)
        placeItem(p.item, p.rect, p.diagonal);
    // Subreports printed on their parent become part of the band, which grows to hold them.
    for (const auto& child : band->children()) {
        auto* sub = dynamic_cast<const TfrxSubreport*>(child.get());
        if (!sub || !sub->visible() || !sub->printOnParent)
            continue;
        std::vector<Placed> captured;
        const double height = runSubreport(sub, 0, &captured);
        for (Placed& p : captured) {
            p.rect.translate(sub->left(), sub->top());
            offsetItem(p.item, sub->left(), sub->top());
            out.objects.push_back(std::move(p));
        }
        out.height = std::max(out.height, sub->top() + height);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Pages and bands

double Engine::bandWidth() const {
    if (m_page->columns > 1 && m_page->columnWidth > 0)
        return m_page->columnWidth * UnitsPerMm;
    return m_page->printableWidth();
}

void Engine::emit(const BandOutput& out, double x, double y) {
    if (m_capture) {
        for (Placed p : out.objects) {
            offsetItem(p.item, m_place.x + x, y);
            p.rect.translate(m_place.x + x, y);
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
        PageItem item = p.item;
        offsetItem(item, left, top);
        page().items.push_back(std::move(item));
    }
}

const TfrxBand* Engine::childOf(const TfrxBand* band) const {
    if (band->childName.isEmpty())
        return nullptr;
    for (const auto& c : m_place.page->children()) {
        if (c->name().compare(band->childName, Qt::CaseInsensitive) == 0 && c.get() != band)
            return dynamic_cast<const TfrxBand*>(c.get());
    }
    return nullptr;
}

// The child band that follows `band` in a chain of bands already printed; null at the end of the chain or where a
// child would lead back into it.
const TfrxBand* Engine::nextChild(const TfrxBand* band, const std::vector<const TfrxBand*>& chain) {
    const TfrxBand* child = childOf(band);
    if (child && std::find(chain.begin(), chain.end(), child) != chain.end()) {
        report(QStringLiteral("%1: the child bands form a loop back to %2; each is printed once")
                   .arg(band->name(), child->name()));
        return nullptr;
    }
    return child;
}

// Prints a band followed by its chain of child bands. True when the band itself was printed.
bool Engine::showBand(const TfrxBand* band, bool columnar) {
    bool shown = false;
    int keeps = 0;
    std::vector<const TfrxBand*> chain;
    for (const TfrxBand* current = band; current; current = nextChild(current, chain)) {
        chain.push_back(current);
        step();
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
    for (int tries = 0; tries < 3 && m_y + out.height > m_bottom + Eps; ++tries) {
        if (band->allowSplit && !columns && !m_openingPage) {
            split = true;
            break;
        }
        if (m_y <= m_contentTop + Eps || m_openingPage) {
            clipOutput(out, m_bottom - m_y, band); // taller than a page and not allowed to split
            break;
        }
        if (columns && m_column + 1 < m_page->columns) {
            ++m_column;
            m_y = m_columnTop < 0 ? m_contentTop : m_columnTop;
        } else {
            newPage();
        }
        out = renderBand(band, width); // page variables changed
    }
    if (columns && m_columnTop < 0)
        m_columnTop = m_y;
    const double x = (columns ? m_column * bandWidth() : 0) + band->left();
    const size_t pageBefore = m_out.pages.size();
    const double top = m_y;
    if (split) {
        emitSplit(std::move(out), x);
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
        std::vector<const TfrxBand*> chain{band};
        for (const TfrxBand* child = nextChild(band, chain); child; child = nextChild(child, chain)) {
            chain.push_back(child);
            if (!child->visible())
                continue;
            BandOutput part = renderBand(child, cellWidth);
            for (Placed& p : part.objects) {
                p.rect.translate(child->left() - band->left(), out.height);
                offsetItem(p.item, child->left() - band->left(), out.height);
                out.objects.push_back(std::move(p));
            }
            out.height += part.height;
        }
        return out;
    };
    if (m_cell.band != band)
        m_cell = {};
    BandOutput out = render();
    if (m_cell.column > 0 && m_cell.top + out.height > m_bottom + Eps)
        m_cell = {}; // the cell does not fit beside the others: start a new line
    if (m_cell.column == 0) {
        if (m_y + out.height > m_bottom + Eps && m_y > m_contentTop + Eps) {
            newPage();
            out = render();
        }
        if (m_y + out.height > m_bottom + Eps)
            clipOutput(out, m_bottom - m_y, band);
        m_cell = CellLine{band, 0, m_y, 0};
    }
    emit(out, band->left() + m_cell.column * (cellWidth + band->columnGap), m_cell.top);
    m_cell.height = std::max(m_cell.height, out.height);
    m_y = m_cell.top + m_cell.height;
    if (++m_cell.column >= band->columns)
        m_cell = {};
}

// Cuts a band taller than the space left: what lies below the cut is dropped, objects across it are shortened.
void Engine::clipOutput(BandOutput& out, double height, const TfrxBand* band) {
    report(QStringLiteral("%1: the band is taller than the page and is cut at the page bottom").arg(band->name()));
    std::vector<Placed> kept;
    for (Placed& p : out.objects) {
        if (p.rect.top() >= height - Eps)
            continue;
        if (p.rect.bottom() > height) {
            p.rect.setBottom(height);
            if (auto* text = std::get_if<TextItem>(&p.item))
                text->clip = true;
            placeItem(p.item, p.rect, p.diagonal);
        }
        kept.push_back(std::move(p));
    }
    out.objects = std::move(kept);
    out.height = std::max(0.0, height);
}

namespace {

// Splits a text object at a word boundary so that the head fits `height`; the tail is returned at the top of the
// next part. None when not even one line fits (or the text cannot be cut safely).
std::optional<Placed> splitText(Placed& p, double height) {
    auto& text = std::get<TextItem>(p.item);
    if (text.rotation % 360 != 0 || text.html)
        return std::nullopt;
    const QString all = text.text;
    std::vector<qsizetype> cuts;
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i - 1].isSpace() && !all[i].isSpace())
            cuts.push_back(i);
    }
    auto fits = [&](qsizetype n) {
        TextItem probe = text;
        probe.text = all.left(n);
        return textHeight(probe) <= height + Eps;
    };
    size_t lo = 0, hi = cuts.size(); // cuts[0, lo) fit
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (fits(cuts[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return std::nullopt;
    const qsizetype cut = cuts[lo - 1];
    const double bottom = p.rect.bottom();
    Placed tail = p;
    auto& rest = std::get<TextItem>(tail.item);
    rest.text = all.mid(cut);
    text.text = all.left(cut);
    while (!text.text.isEmpty() && text.text.back().isSpace())
        text.text.chop(1);
    p.rect.setHeight(height);
    rest.rect = QRectF(p.rect.left(), 0, p.rect.width(), 1);
    tail.rect = QRectF(p.rect.left(), 0, p.rect.width(),
                       std::max(bottom - (p.rect.top() + height), std::ceil(textHeight(rest))));
    placeItem(p.item, p.rect, p.diagonal);
    placeItem(tail.item, tail.rect, tail.diagonal);
    return tail;
}

} // namespace

// A band allowed to split prints what fits on this page and the rest on the next ones: texts break between lines,
// lines and shapes are cut in two, other objects move to the next page whole.
void Engine::emitSplit(BandOutput out, double x) {
    std::vector<Placed> rest = std::move(out.objects);
    double remaining = out.height;
    while (true) {
        const double avail = std::max(0.0, m_bottom - m_y);
        if (remaining <= avail + Eps || m_capture) {
            BandOutput part;
            part.objects = std::move(rest);
            emit(part, x, m_y);
            m_y += remaining;
            return;
        }
        const bool fresh = m_y <= m_contentTop + Eps;
        if (fresh && avail < 1) {
            report(QStringLiteral("no room on the page for the rest of a split band"));
            return;
        }
        BandOutput here;
        std::vector<Placed> later;
        double laterHeight = remaining - avail;
        // Takes the object by reference and moves it only at the end: callers pass sizes read from it.
        auto toNext = [&](Placed& p, double top, double height) {
            p.rect = QRectF(p.rect.left(), top, p.rect.width(), height);
            placeItem(p.item, p.rect, p.diagonal);
            laterHeight = std::max(laterHeight, p.rect.bottom());
            later.push_back(std::move(p));
        };
        for (Placed& p : rest) {
            if (p.rect.bottom() <= avail + Eps) {
                here.objects.push_back(std::move(p));
            } else if (p.rect.top() >= avail - Eps) {
                toNext(p, p.rect.top() - avail, p.rect.height());
            } else if (std::holds_alternative<TextItem>(p.item)) {
                if (std::optional<Placed> tail = splitText(p, avail - p.rect.top())) {
                    here.objects.push_back(std::move(p));
                    toNext(*tail, 0, tail->rect.height());
                } else if (fresh) {
                    std::get<TextItem>(p.item).clip = true;
                    p.rect.setBottom(avail);
                    placeItem(p.item, p.rect, p.diagonal);
                    here.objects.push_back(std::move(p));
                } else {
                    toNext(p, 0, p.rect.height());
                }
            } else if (std::holds_alternative<LineItem>(p.item) || std::holds_alternative<ShapeItem>(p.item) || fresh) {
                Placed head = p;
                head.rect.setBottom(avail);
                placeItem(head.item, head.rect, head.diagonal);
                here.objects.push_back(std::move(head));
                if (!fresh || std::holds_alternative<LineItem>(p.item) || std::holds_alternative<ShapeItem>(p.item))
                    toNext(p, 0, p.rect.bottom() - avail);
            } else {
                toNext(p, 0, p.rect.height());
            }
        }
        emit(here, x, m_y);
        m_y += avail;
        remaining = laterHeight;
        rest = std::move(later);
        newPage();
    }
}

void Engine::beginKeep() {
    if (m_keepDepth++ == 0 && !m_capture)
        m_keep = KeepMark{m_out.pages.size(), page().items.size(), m_y};
}

void Engine::endKeep() {
    if (--m_keepDepth == 0)
        m_keep.reset();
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
        report(QStringLiteral("%1: the subreport's page %2 does not exist").arg(sub->name(), sub->pageName));
        return 0;
    }
    if (subPage == m_page || subPage == m_place.page || m_subreportDepth >= 8) {
        report(QStringLiteral("%1: the subreport's page %2 contains itself").arg(sub->name(), sub->pageName));
        return 0;
    }
    auto it = m_subreportBands.find(subPage);
    if (it == m_subreportBands.end()) {
        it = m_subreportBands.emplace(subPage, linkPageBands(*subPage)).first;
        for (const QString& problem : it->second.problems)
            report(problem);
    }
    const PageBands& bands = it->second;
    const Placement savedPlace = m_place;
    std::vector<Placed>* const savedCapture = m_capture;
    const double savedY = m_y, savedBottom = m_bottom;
    ++m_subreportDepth;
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
    --m_subreportDepth;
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
    ++m_pageNo;
    ++m_pageInSection;
    m_pageIsFirstOfSection = m_nextIsFirstOfSection;
    m_nextIsFirstOfSection = false;
    m_y = 0;
    m_column = 0;
    m_columnTop = -1;
    m_contentTop = 0;
    m_cell = {};
    resetAggregates(Reset::Page, nullptr);
    const Placement place = m_place;
    m_place = mainPlacement();

    double reserve = 0;
    if (m_bands.pageFooter && m_bands.pageFooter->visible() &&
        (!m_pageIsFirstOfSection || m_bands.pageFooter->printOnFirstPage))
        reserve += m_bands.pageFooter->height();
    if (m_bands.columnFooter && m_bands.columnFooter->visible())
        reserve += m_bands.columnFooter->height();
    m_bottom = m_page->endlessHeight ? std::numeric_limits<double>::max() : m_page->printableHeight() - reserve;

    // What opens a page never opens another: a band that does not fit is cut instead, or a header taller than the
    // page would open pages without end.
    m_openingPage = true;
    // Objects placed on the page itself print on every page, under the bands.
    BandOutput pageObjects;
    for (const TfrxComponent* object : m_bands.pageObjects) {
        if (auto placed = renderView(object, m_page->printableWidth(), m_page->printableHeight(), false))
            pageObjects.objects.push_back(std::move(*placed));
    }
    dockSideways(pageObjects.objects, m_page->printableWidth());
    for (Placed& p : pageObjects.objects)
        placeItem(p.item, p.rect, p.diagonal);
    emit(pageObjects, 0, 0);

    const bool titleHere = m_pageIsFirstOfSection && m_bands.reportTitle;
    if (titleHere && m_page->titleBeforeHeader)
        showBand(m_bands.reportTitle);
    if (m_bands.pageHeader && (!m_pageIsFirstOfSection || m_bands.pageHeader->printOnFirstPage))
        showBand(m_bands.pageHeader);
    if (titleHere && !m_page->titleBeforeHeader)
        showBand(m_bands.reportTitle);
    showBand(m_bands.columnHeader);
    m_contentTop = m_y;
    // Headers marked for it repeat at the top of every page while their data runs.
    for (const Run* run : m_runs) {
        m_place = run->place;
        for (const GroupLink& g : run->link->groups) {
            if (g.header->reprintOnNewPage &&
                std::find(m_activeGroups.begin(), m_activeGroups.end(), g.header) != m_activeGroups.end())
                showBand(g.header, true);
        }
        if (run->link->header && run->link->header->reprintOnNewPage)
            showBand(run->link->header, true);
    }
    m_place = place;
    m_openingPage = false;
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
    double movedHeight = 0;
    const bool move = m_keep && m_keep->page == m_out.pages.size() && m_keep->y > m_contentTop + Eps;
    if (move) {
        std::vector<PageItem>& items = page().items;
        const auto from = items.begin() + std::ptrdiff_t(m_keep->items);
        moved.assign(std::make_move_iterator(from), std::make_move_iterator(items.end()));
        items.erase(from, items.end());
        movedHeight = m_y - m_keep->y;
    }
    endPage(false);
    startPage();
    if (move) {
        const double dy = m_y - m_keep->y;
        m_keep = KeepMark{m_out.pages.size(), page().items.size(), m_y};
        for (PageItem& item : moved) {
            offsetItem(item, 0, dy);
            page().items.push_back(std::move(item));
        }
        m_y += movedHeight;
    }
}

TfrxDBDataset* Engine::dataSetOf(const TfrxDataBand* band) {
    if (band->dataSetName.isEmpty())
        return nullptr;
    TfrxDBDataset* ds = m_services.findDataSet ? m_services.findDataSet(band->dataSetName) : nullptr;
    if (!ds)
        report(QStringLiteral("%1: data set %2 is not known; the band prints no rows")
                   .arg(band->name(), band->dataSetName));
    return ds;
}

bool Engine::hasDetailRows(const DataLink* link) {
    for (const auto& detail : link->details) {
        const TfrxDataBand* band = detail->band;
        if (band->dataSetName.isEmpty() ? band->rowCount > 0 : [&] {
                TfrxDBDataset* ds = m_services.findDataSet ? m_services.findDataSet(band->dataSetName) : nullptr;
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
    int rows = 0;
    if (!band->dataSetName.isEmpty()) {
        rows = ds ? ds->recordCount() : 0;
        if (band->rowCount > 0)
            rows = std::min(rows, band->rowCount);
    } else {
        rows = band->rowCount;
    }
    if (rows <= 0)
        return;
    Run run{link, ds, 0, 0, m_place};
    m_runs.push_back(&run);
    resetAggregates(Reset::DataRun, band);
    if (ds)
        ds->first();

    const size_t groupCount = link->groups.size();
    std::vector<QString> values(groupCount);
    std::vector<int> groupRows(groupCount, 0);
    auto conditionValues = [&] {
        std::vector<QString> out(groupCount);
        for (size_t g = 0; g < groupCount; ++g)
            out[g] = evaluateToText(link->groups[g].header, link->groups[g].header->condition);
        return out;
    };
    auto openGroups = [&](size_t from) {
        for (size_t g = from; g < groupCount; ++g) {
            const TfrxGroupHeader* header = link->groups[g].header;
            resetAggregates(Reset::Group, header);
            groupRows[g] = 0;
            run.lineInGroup = 0;
            if (header->startNewPage && m_y > m_contentTop + Eps)
                newPage();
            if (header->keepTogether)
                beginKeep();
            m_activeGroups.push_back(header);
            showBand(header, true);
        }
    };
    auto closeGroups = [&](size_t downTo) {
        for (size_t g = groupCount; g-- > downTo;) {
            const GroupLink& group = link->groups[g];
            if (group.footer && !(group.footer->hideIfSingleDataRecord && groupRows[g] == 1))
                showBand(group.footer, true);
            m_activeGroups.erase(std::remove(m_activeGroups.begin(), m_activeGroups.end(), group.header),
                                 m_activeGroups.end());
            if (group.header->keepTogether)
                endKeep();
        }
    };

    bool printedAny = false;
    for (int r = 0; r < rows; ++r) {
        step();
        if (r > 0 && ds)
            ds->next();
        if (!band->filter.trimmed().isEmpty()) {
            try {
                if (!truthy(evaluate(band, band->filter)))
                    continue;
            } catch (const Error& e) {
                report(QStringLiteral("%1: filter: %2").arg(band->name(), e.message()));
            }
        }
        if (!link->details.empty() && !band->printIfDetailEmpty && !hasDetailRows(link))
            continue;
        if (!printedAny) {
            values = conditionValues();
            openGroups(0);
            if (link->header)
                showBand(link->header, true);
        } else if (groupCount > 0) {
            const std::vector<QString> now = conditionValues();
            size_t changed = groupCount;
            for (size_t g = 0; g < groupCount; ++g) {
                if (now[g] != values[g]) {
                    changed = g;
                    break;
                }
            }
            if (changed < groupCount) {
                if (ds)
                    ds->prior(); // footers show the group's last row
                closeGroups(changed);
                if (ds)
                    ds->next();
                values = now;
                openGroups(changed);
            }
        }
        ++run.line;
        ++run.lineInGroup;
        for (int& n : groupRows)
            ++n;
        accumulate(band);
        if (band->startNewPage && printedAny)
            newPage();
        printedAny = true;
        // A row kept together moves to the next page with its child and detail bands.
        if (band->keepTogether)
            beginKeep();
        showBand(band, true);
        for (const auto& detail : link->details)
            printDataLink(detail.get());
        if (band->footerAfterEach && link->footer)
            showBand(link->footer, true);
        if (band->keepTogether)
            endKeep();
    }
    if (printedAny) {
        closeGroups(0);
        if (link->footer && !band->footerAfterEach)
            showBand(link->footer, true);
    }
    m_runs.pop_back();
}

void Engine::runPage(const TfrxReportPage& reportPage) {
    auto usable = [](double mm) { return mm > 0 && mm <= limits::MaxPaperMm; }; // false for NaN too
    if (!usable(reportPage.paperWidth) || !usable(reportPage.paperHeight)) {
        report(QStringLiteral("%1: the paper size %2 × %3 mm is not usable (1 to %4 mm); the page is not printed")
                   .arg(reportPage.name())
                   .arg(reportPage.paperWidth)
                   .arg(reportPage.paperHeight)
                   .arg(limits::MaxPaperMm));
        return;
    }
    m_page = &reportPage;
    m_bands = linkPageBands(reportPage);
    for (const QString& problem : m_bands.problems)
        report(problem);
    m_nextIsFirstOfSection = true;
    if (reportPage.resetPageNumbers)
        m_pageInSection = 0;
    m_place = mainPlacement();
    startPage();
    for (const auto& master : m_bands.masters)
        printDataLink(master.get());
    showBand(m_bands.reportSummary);
    endPage(true);
}

PreparedReport Engine::run() {
    m_out.print = m_report.printOptions;
    m_out.reportName = m_report.reportName;
    try {
        runPages();
    } catch (const LimitReached& limit) {
        report(QStringLiteral("the report is not prepared: %1").arg(limit.reason));
        m_out.pages.clear();
        m_stopped = true;
    }
    return std::move(m_out);
}

void Engine::runPages() {
    collectAggregates();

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
            TfrxDBDataset* ds = m_services.findDataSet ? m_services.findDataSet(page->dataSetName) : nullptr;
            if (!ds) {
                report(QStringLiteral("%1: data set %2 is not known").arg(page->name(), page->dataSetName));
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
