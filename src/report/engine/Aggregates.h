#pragma once

// The SUM, COUNT, MIN, MAX and AVG calls in a template's texts: the data band each one adds up, when each starts
// again, and their running values.

#include "report/expr/Expression.h"

#include <QVariant>
#include <unordered_map>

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

private:
    struct Slot {
        AggregateCall call;
        Aggregator aggregator;
        const TfrxDataBand* target = nullptr;
        AggregateReset reset = AggregateReset::Never;
        const TfrxBand* resetBand = nullptr;
    };
    std::unordered_map<quint64, Slot> m_slots;
};

} // namespace qrx::report
