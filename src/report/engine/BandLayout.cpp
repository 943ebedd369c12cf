#include "report/engine/BandLayout.h"

#include "report/render/PagePainter.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace qrx::report {

namespace {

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
        return textHeight(probe) <= height + LayoutEps;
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

void translate(Placed& placed, double dx, double dy) {
    placed.rect.translate(dx, dy);
    offsetItem(placed.item, dx, dy);
}

void dockSideways(std::vector<Placed>& objects, double parentWidth) {
    for (const TfrxAlign side : {TfrxAlign::Left, TfrxAlign::Right}) {
        std::vector<Placed*> docked;
        std::vector<qint64> edges; // tops and bottoms in steps of LayoutEps: the slots' bounds
        for (Placed& p : objects) {
            if (p.dock != side)
                continue;
            docked.push_back(&p);
            edges.push_back(qint64(std::llround(p.rect.top() / LayoutEps)));
            edges.push_back(qint64(std::llround(p.rect.bottom() / LayoutEps)));
        }
        if (docked.empty())
            continue;
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        const auto slot = [&edges](double y) {
            return size_t(std::lower_bound(edges.begin(), edges.end(), qint64(std::llround(y / LayoutEps))) -
                          edges.begin());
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

void stretchBand(BandOutput& out) {
    std::vector<QRectF> original;
    for (const Placed& p : out.objects)
        original.push_back(QRectF(p.rect.left(), p.rect.top(), p.rect.width(), p.rect.height() - p.grow));
    for (size_t i = 0; i < out.objects.size(); ++i) {
        double shift = 0;
        for (size_t j = 0; j < out.objects.size(); ++j) {
            const Placed& q = out.objects[j];
            if (i == j || q.grow <= 0)
                continue;
            const bool below = original[i].top() >= original[j].bottom() - LayoutEps;
            const bool overlaps = original[i].left() < original[j].right() && original[j].left() < original[i].right();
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

void clipOutput(BandOutput& out, double height) {
    std::vector<Placed> kept;
    for (Placed& p : out.objects) {
        if (p.rect.top() >= height - LayoutEps)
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

SplitOutput splitOutput(std::vector<Placed> objects, double height, double avail, bool fresh) {
    SplitOutput out;
    out.laterHeight = height - avail;
    // Takes the object by reference and moves it only at the end: callers pass sizes read from it.
    auto toNext = [&out](Placed& p, double top, double partHeight) {
        p.rect = QRectF(p.rect.left(), top, p.rect.width(), partHeight);
        placeItem(p.item, p.rect, p.diagonal);
        out.laterHeight = std::max(out.laterHeight, p.rect.bottom());
        out.later.push_back(std::move(p));
    };
    for (Placed& p : objects) {
        const bool cutInTwo = std::holds_alternative<LineItem>(p.item) || std::holds_alternative<ShapeItem>(p.item);
        if (p.rect.bottom() <= avail + LayoutEps) {
            out.here.objects.push_back(std::move(p));
        } else if (p.rect.top() >= avail - LayoutEps) {
            toNext(p, p.rect.top() - avail, p.rect.height());
        } else if (std::holds_alternative<TextItem>(p.item)) {
            if (std::optional<Placed> tail = splitText(p, avail - p.rect.top())) {
                out.here.objects.push_back(std::move(p));
                toNext(*tail, 0, tail->rect.height());
            } else if (fresh) {
                std::get<TextItem>(p.item).clip = true;
                p.rect.setBottom(avail);
                placeItem(p.item, p.rect, p.diagonal);
                out.here.objects.push_back(std::move(p));
            } else {
                toNext(p, 0, p.rect.height());
            }
        } else if (cutInTwo || fresh) {
            Placed head = p;
            head.rect.setBottom(avail);
            placeItem(head.item, head.rect, head.diagonal);
            out.here.objects.push_back(std::move(head));
            if (!fresh || cutInTwo)
                toNext(p, 0, p.rect.bottom() - avail);
        } else {
            toNext(p, 0, p.rect.height());
        }
    }
    return out;
}

} // namespace qrx::report
