#pragma once

// The SUM, COUNT, MIN, MAX and AVG calls in a template's texts: the data band each one adds up, when each starts
// again, and their running values.

#include "report/expr/Expression.h"

#include <QVariant>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qrx::report {

class PrepareRun;
class ReportTemplate;
class ReportValues;
class TfrxBand;
class TfrxDataBand;

// When an aggregate starts again from nothing.
enum class AggregateReset { Never, Page, DataRun, Group };

class Aggregates {
public:
    // Finds the aggregate calls in the texts of every report page and links each to its data band.
    void collect(const ReportTemplate& report, ReportValues& values, PrepareRun& run);
    // Starts again the aggregates reset at `reset` (for a data run or a group: the ones of `band`).
    void reset(AggregateReset reset, const TfrxBand* band);
    // Adds the current row of `band` to the aggregates over it.
    void accumulate(const TfrxDataBand* band, ExprContext& context, PrepareRun& run);
    // Null for a call that was not collected.
    QVariant value(const AggregateCall& call) const;

    // Page totals follow the rows whose band is printed on the page. A position in what the page totals received
    // since the page began: rows added after it can still move to the next page.
    size_t pageMark() const { return m_pageLog.size(); }
    // Rows added to the page totals since `mark`, taken out of them: they print on the next page.
    struct PageRows {
        std::vector<std::pair<quint64, QVariant>> values;
    };
    PageRows takePageRowsSince(size_t mark);
    // After the page totals were reset on the new page: the rows taken are added to them.
    void addPageRows(const PageRows& rows);

private:
    struct Slot {
        AggregateCall call;
        Aggregator aggregator;
        const TfrxDataBand* target = nullptr;
        AggregateReset reset = AggregateReset::Never;
        const TfrxBand* resetBand = nullptr;
    };
    void replayPageLog();

    std::unordered_map<quint64, Slot> m_slots;
    // Values added to page totals since the page began, by slot, in order.
    std::vector<std::pair<quint64, QVariant>> m_pageLog;
};

} // namespace qrx::report
