#include "report/engine/PageBands.h"

#include <QHash>
#include <algorithm>

namespace qrx::report {

namespace {

// Looked up by name once for the page: a chain of many child bands is then followed in linear time.
void linkChildBands(const TfrxReportPage& page, PageBands& result) {
    QHash<QString, std::pair<const TfrxComponent*, const TfrxComponent*>> byName; // the first two of each name
    for (const auto& child : page.children()) {
        auto& [first, second] = byName[child->name().toLower()];
        if (!first)
            first = child.get();
        else if (!second)
            second = child.get();
    }
    for (const auto& child : page.children()) {
        auto* band = dynamic_cast<const TfrxBand*>(child.get());
        if (!band || band->childName.isEmpty())
            continue;
        const auto it = byName.constFind(band->childName.toLower());
        if (it == byName.constEnd())
            continue;
        const TfrxComponent* named = it->first != band ? it->first : it->second;
        if (auto* childBand = dynamic_cast<const TfrxBand*>(named))
            result.childBands.emplace(band, childBand);
    }
}

template <class T> void setOnce(T*& slot, TfrxBand* band, QStringList& problems) {
    if (!slot)
        slot = static_cast<T*>(band);
    else
        problems
            << QStringLiteral("band %1: a second %2 on the page is not printed").arg(band->name(), band->className());
}

} // namespace

const TfrxBand* bandOf(const TfrxComponent* object) {
    for (; object; object = object->parent()) {
        if (auto* band = dynamic_cast<const TfrxBand*>(object))
            return band;
    }
    return nullptr;
}

PageBands linkPageBands(const TfrxReportPage& page) {
    PageBands result;
    std::vector<TfrxBand*> bands;
    for (const auto& child : page.children()) {
        if (auto* band = dynamic_cast<TfrxBand*>(child.get()))
            bands.push_back(band);
        else
            result.pageObjects.push_back(child.get());
    }
    std::stable_sort(bands.begin(), bands.end(),
                     [](const TfrxBand* a, const TfrxBand* b) { return a->top() < b->top(); });

    TfrxHeader* pendingHeader = nullptr;
    std::vector<TfrxGroupHeader*> pendingGroups;
    std::vector<DataLink*> stack; // the open data bands, outermost first

    for (TfrxBand* band : bands) {
        switch (band->bandType()) {
        case BandType::ReportTitle:
            setOnce(result.reportTitle, band, result.problems);
            break;
        case BandType::ReportSummary:
            setOnce(result.reportSummary, band, result.problems);
            break;
        case BandType::PageHeader:
            setOnce(result.pageHeader, band, result.problems);
            break;
        case BandType::PageFooter:
            setOnce(result.pageFooter, band, result.problems);
            break;
        case BandType::ColumnHeader:
            setOnce(result.columnHeader, band, result.problems);
            break;
        case BandType::ColumnFooter:
            setOnce(result.columnFooter, band, result.problems);
            break;
        case BandType::Overlay:
            setOnce(result.overlay, band, result.problems);
            break;
        case BandType::Child:
            break; // printed after the band that names it
        case BandType::Header:
            if (pendingHeader)
                result.problems << QStringLiteral("header %1 has no data band below it").arg(pendingHeader->name());
            pendingHeader = static_cast<TfrxHeader*>(band);
            break;
        case BandType::GroupHeader:
            pendingGroups.push_back(static_cast<TfrxGroupHeader*>(band));
            break;
        case BandType::Footer: {
            auto it = std::find_if(stack.rbegin(), stack.rend(), [](const DataLink* l) { return !l->footer; });
            if (it == stack.rend()) {
                result.problems << QStringLiteral("footer %1 has no data band above it").arg(band->name());
                break;
            }
            (*it)->footer = static_cast<TfrxFooter*>(band);
            stack.erase(it.base(), stack.end()); // deeper levels are closed by an outer footer
            break;
        }
        case BandType::GroupFooter: {
            bool placed = false;
            for (auto it = stack.rbegin(); it != stack.rend() && !placed; ++it) {
                for (auto g = (*it)->groups.rbegin(); g != (*it)->groups.rend(); ++g) {
                    if (!g->footer) {
                        g->footer = static_cast<TfrxGroupFooter*>(band);
                        placed = true;
                        break;
                    }
                }
            }
            if (!placed)
                result.problems << QStringLiteral("group footer %1 has no group header above it").arg(band->name());
            break;
        }
        default: { // data bands
            auto* dataBand = static_cast<TfrxDataBand*>(band);
            auto link = std::make_unique<DataLink>();
            link->band = dataBand;
            link->header = pendingHeader;
            for (TfrxGroupHeader* g : pendingGroups)
                link->groups.push_back(GroupLink{g, nullptr});
            pendingHeader = nullptr;
            pendingGroups.clear();
            while (!stack.empty() && stack.back()->band->level() >= dataBand->level())
                stack.pop_back();
            DataLink* raw = link.get();
            if (stack.empty()) {
                result.masters.push_back(std::move(link));
            } else {
                link->parent = stack.back();
                stack.back()->details.push_back(std::move(link));
            }
            stack.push_back(raw);
            break;
        }
        }
    }
    if (pendingHeader)
        result.problems << QStringLiteral("header %1 has no data band below it").arg(pendingHeader->name());
    for (const TfrxGroupHeader* g : pendingGroups)
        result.problems << QStringLiteral("group header %1 has no data band below it").arg(g->name());
    linkChildBands(page, result);
    return result;
}

} // namespace qrx::report
