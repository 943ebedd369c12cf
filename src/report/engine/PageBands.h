#pragma once

// How the bands of one report page fit together: the engine sorts them by Top and links each data band with
// its header, footer, groups and detail bands, as the designer lays them out.

#include "report/model/TfrxBands.h"
#include "report/model/TfrxPages.h"

#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qrx::report {

struct GroupLink {
    TfrxGroupHeader* header = nullptr;
    TfrxGroupFooter* footer = nullptr;
};

struct DataLink {
    TfrxDataBand* band = nullptr;
    TfrxHeader* header = nullptr;
    TfrxFooter* footer = nullptr;
    std::vector<GroupLink> groups; // outermost first
    std::vector<std::unique_ptr<DataLink>> details;
    DataLink* parent = nullptr;
};

struct PageBands {
    TfrxReportTitle* reportTitle = nullptr;
    TfrxReportSummary* reportSummary = nullptr;
    TfrxPageHeader* pageHeader = nullptr;
    TfrxPageFooter* pageFooter = nullptr;
    TfrxColumnHeader* columnHeader = nullptr;
    TfrxColumnFooter* columnFooter = nullptr;
    TfrxOverlay* overlay = nullptr;
    std::vector<std::unique_ptr<DataLink>> masters; // top-level data bands in page order
    std::vector<TfrxComponent*> pageObjects;        // views placed directly on the page
    QStringList problems;                           // bands that fit nowhere
    // The child band each band names (the first band of that name on the page other than itself).
    std::unordered_map<const TfrxBand*, const TfrxBand*> childBands;
};

PageBands linkPageBands(const TfrxReportPage& page);

// The band an object is printed with (its nearest band parent); null for objects placed on the page itself.
const TfrxBand* bandOf(const TfrxComponent* object);

} // namespace qrx::report
