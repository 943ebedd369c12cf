#pragma once

// Pages of a template. Only report pages print; data and dialog pages are kept so that the page list and the
// object queries see the whole template.

#include "report/model/TfrxComponent.h"

namespace qrx::report {

class TfrxPage : public TfrxComponent {
public:
    using TfrxComponent::TfrxComponent;
};

// A printed page: paper and margins in mm; with landscape orientation width and height are already swapped.
class TfrxReportPage : public TfrxPage {
public:
    explicit TfrxReportPage(QString className = QStringLiteral("TfrxReportPage"));
    bool setProperty(QStringView name, const QString& value) override;

    double paperWidth = 210, paperHeight = 297;
    int paperSize = 9;
    bool landscape = false;
    double leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10;
    int columns = 0;
    double columnWidth = 0; // mm
    bool titleBeforeHeader = true;
    bool endlessHeight = false;
    bool printIfEmpty = true;
    bool resetPageNumbers = false;
    DuplexMode duplex = DuplexMode::None; // the designer's page setting; the report's own setting wins
    QString dataSetName;                  // repeats the page for every row of this data set
    TfrxFrame frame;

    // Printable area in units.
    double printableWidth() const;
    double printableHeight() const;
};

class TfrxDMPPage : public TfrxReportPage {
public:
    TfrxDMPPage() : TfrxReportPage(QStringLiteral("TfrxDMPPage")) {}
};

class TfrxDataPage : public TfrxPage {
public:
    TfrxDataPage() : TfrxPage(QStringLiteral("TfrxDataPage")) {}
};

class TfrxDialogPage : public TfrxPage {
public:
    TfrxDialogPage() : TfrxPage(QStringLiteral("TfrxDialogPage")) {}
    bool setProperty(QStringView name, const QString& value) override;
};

} // namespace qrx::report
