#include "report/engine/Aggregates.h"

#include "platform/Error.h"
#include "report/engine/PageBands.h"
#include "report/engine/PrepareRun.h"
#include "report/engine/ReportValues.h"
#include "report/model/ReportTemplate.h"
#include "report/model/TfrxViews.h"

#include <utility>
#include <vector>

namespace qrx::report {

void Aggregates::collect(const ReportTemplate& report, ReportValues& values, PrepareRun& run) {
    for (int p = 0; p < report.PagesCount(); ++p) {
        auto* page = dynamic_cast<const TfrxReportPage*>(report.Pages(p));
        if (!page)
            continue;
        const PageBands bands = linkPageBands(*page);
        for (const TfrxComponent* object : page->AllObjects()) {
            auto* memo = dynamic_cast<const TfrxCustomMemoView*>(object);
            if (!memo || !memo->allowExpressions)
                continue;
            const TfrxBand* band = bandOf(memo);
            for (const AggregateCall& call :
                 values.memoTextOf(memo, memo->memo(), memo->expressionDelimiters).aggregateCalls()) {
                Slot slot{call, Aggregator(call.function()), nullptr, AggregateReset::Never, nullptr};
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
                                    slot.reset = AggregateReset::Group;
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
                    slot.target = dynamic_cast<const TfrxDataBand*>(report.FindObject(call.bandName()));
                    if (!slot.target)
                        run.report(QStringLiteral("%1: aggregate over %2, which is not a data band")
                                       .arg(memo->name(), call.bandName()));
                } else if (owner) {
                    slot.target = owner->band;
                } else if (!bands.masters.empty()) {
                    slot.target = bands.masters.front()->band;
                }
                if (slot.reset != AggregateReset::Group) {
                    const BandType type = band ? band->bandType() : BandType::ReportSummary;
                    if (type == BandType::PageHeader || type == BandType::PageFooter ||
                        type == BandType::ColumnHeader || type == BandType::ColumnFooter)
                        slot.reset = AggregateReset::Page;
                    else if (owner)
                        slot.reset = AggregateReset::DataRun, slot.resetBand = owner->band;
                }
                if (call.isRunningTotal())
                    slot.reset = AggregateReset::Never;
                m_slots.emplace(call.id(), std::move(slot));
            }
        }
    }
}

void Aggregates::reset(AggregateReset reset, const TfrxBand* band) {
    if (reset == AggregateReset::Page)
        m_pageLog.clear();
    for (auto& [id, slot] : m_slots) {
        if (slot.reset == reset && (reset == AggregateReset::Page || slot.resetBand == band))
            slot.aggregator.reset();
    }
}

void Aggregates::accumulate(const TfrxDataBand* band, ExprContext& context, PrepareRun& run) {
    for (auto& [id, slot] : m_slots) {
        if (slot.target != band || (!band->visible() && !slot.call.countsInvisibleBands()))
            continue;
        try {
            const QVariant value = slot.call.evaluateArgument(context);
            slot.aggregator.add(value);
            if (slot.reset == AggregateReset::Page)
                m_pageLog.emplace_back(id, value);
        } catch (const Error& e) {
            run.report(QStringLiteral("aggregate over %1: %2").arg(band->name(), e.message()));
        }
    }
}

Aggregates::PageRows Aggregates::takePageRowsSince(size_t mark) {
    PageRows taken;
    if (mark >= m_pageLog.size())
        return taken;
    taken.values.assign(std::make_move_iterator(m_pageLog.begin() + std::ptrdiff_t(mark)),
                        std::make_move_iterator(m_pageLog.end()));
    m_pageLog.resize(mark);
    replayPageLog();
    return taken;
}

void Aggregates::addPageRows(const PageRows& rows) {
    for (const auto& [id, value] : rows.values) {
        const auto it = m_slots.find(id);
        if (it == m_slots.end())
            continue;
        it->second.aggregator.add(value); // added once before, so it adds again
        m_pageLog.emplace_back(id, value);
    }
}

// Page totals again from what this page received (MIN and MAX cannot take a value back out).
void Aggregates::replayPageLog() {
    for (auto& [id, slot] : m_slots) {
        if (slot.reset == AggregateReset::Page)
            slot.aggregator.reset();
    }
    for (const auto& [id, value] : m_pageLog)
        m_slots.at(id).aggregator.add(value);
}

QVariant Aggregates::value(const AggregateCall& call) const {
    const auto it = m_slots.find(call.id());
    return it == m_slots.end() ? QVariant() : it->second.aggregator.value();
}

} // namespace qrx::report
