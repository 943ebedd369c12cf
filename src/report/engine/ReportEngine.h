#pragma once

// The band engine: lays a template out over its data sets into prepared pages. Runs the layout twice when a
// text asks for the total page count. Never throws; problems (bad expressions, unknown data sets, objects it
// cannot print) are added to messages once each, and the rest of the report is still prepared.
// Its parts: PageBands links a page's bands, ReportValues answers the expressions (Aggregates keeps the sums),
// ObjectOutput turns objects into page items, BandLayout places them within a band and cuts them where a page ends,
// and ReportEngine.cpp breaks the pages, runs the data bands and prints subreports.

#include "report/PreparedPage.h"
#include "report/model/ReportTemplate.h"

#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace qrx::report {

class TfrxDBDataset;

struct EngineServices {
    // The data set a template names (by user name); null when unknown.
    std::function<TfrxDBDataset*(const QString& name)> findDataSet;
    // A registered function; std::nullopt when the name is not registered. May raise qrx::Error.
    std::function<std::optional<QVariant>(const QString& name, const QVariantList& arguments)> userFunction;
};

PreparedReport prepareReport(const ReportTemplate& report, const EngineServices& services, QStringList& messages);

} // namespace qrx::report
