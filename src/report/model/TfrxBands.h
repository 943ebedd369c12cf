#pragma once

// Bands: horizontal strips of a report page that the engine prints in a pattern decided by their class.
// The data bands share TfrxDataBand (master, detail, subdetail and the deeper levels).

#include "report/model/TfrxComponent.h"

namespace qrx::report {

enum class BandType {
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    ColumnHeader,
    ColumnFooter,
    Header,
    Footer,
    MasterData,
    DetailData,
    SubdetailData,
    DataBand4,
    DataBand5,
    DataBand6,
    GroupHeader,
    GroupFooter,
    Child,
    Overlay,
};

class TfrxBand : public TfrxComponent {
public:
    TfrxBand(QString className, BandType type) : TfrxComponent(std::move(className)), m_type(type) {}
    BandType bandType() const { return m_type; }
    bool setProperty(QStringView name, const QString& value) override;

    bool stretched = false;
    bool allowSplit = false;
    bool startNewPage = false;
    QString childName; // the child band printed after this one
    bool keepChild = false;
    bool printChildIfInvisible = false;
    TfrxFrame frame;
    QColor fill; // invalid = none

private:
    BandType m_type;
};

class TfrxReportTitle : public TfrxBand {
public:
    TfrxReportTitle() : TfrxBand(QStringLiteral("TfrxReportTitle"), BandType::ReportTitle) {}
};
class TfrxReportSummary : public TfrxBand {
public:
    TfrxReportSummary() : TfrxBand(QStringLiteral("TfrxReportSummary"), BandType::ReportSummary) {}
};
class TfrxColumnHeader : public TfrxBand {
public:
    TfrxColumnHeader() : TfrxBand(QStringLiteral("TfrxColumnHeader"), BandType::ColumnHeader) {}
};
class TfrxColumnFooter : public TfrxBand {
public:
    TfrxColumnFooter() : TfrxBand(QStringLiteral("TfrxColumnFooter"), BandType::ColumnFooter) {}
};
class TfrxChild : public TfrxBand {
public:
    TfrxChild() : TfrxBand(QStringLiteral("TfrxChild"), BandType::Child) {}
};
class TfrxOverlay : public TfrxBand {
public:
    TfrxOverlay() : TfrxBand(QStringLiteral("TfrxOverlay"), BandType::Overlay) {}
};

class TfrxPageHeader : public TfrxBand {
public:
    TfrxPageHeader() : TfrxBand(QStringLiteral("TfrxPageHeader"), BandType::PageHeader) {}
    bool setProperty(QStringView name, const QString& value) override;
    bool printOnFirstPage = true;
};

class TfrxPageFooter : public TfrxBand {
public:
    TfrxPageFooter() : TfrxBand(QStringLiteral("TfrxPageFooter"), BandType::PageFooter) {}
    bool setProperty(QStringView name, const QString& value) override;
    bool printOnFirstPage = true;
    bool printOnLastPage = true;
};

class TfrxHeader : public TfrxBand {
public:
    TfrxHeader() : TfrxBand(QStringLiteral("TfrxHeader"), BandType::Header) {}
    bool setProperty(QStringView name, const QString& value) override;
    bool reprintOnNewPage = false;
};

class TfrxFooter : public TfrxBand {
public:
    TfrxFooter() : TfrxBand(QStringLiteral("TfrxFooter"), BandType::Footer) {}
};

class TfrxGroupHeader : public TfrxBand {
public:
    TfrxGroupHeader() : TfrxBand(QStringLiteral("TfrxGroupHeader"), BandType::GroupHeader) {}
    bool setProperty(QStringView name, const QString& value) override;
    QString condition;
    bool keepTogether = false;
    bool reprintOnNewPage = false;
    bool resetPageNumbers = false;
};

class TfrxGroupFooter : public TfrxBand {
public:
    TfrxGroupFooter() : TfrxBand(QStringLiteral("TfrxGroupFooter"), BandType::GroupFooter) {}
    bool setProperty(QStringView name, const QString& value) override;
    bool hideIfSingleDataRecord = false;
};

// A band printed once per row of its data set (or RowCount times without one).
class TfrxDataBand : public TfrxBand {
public:
    using TfrxBand::TfrxBand;
    bool setProperty(QStringView name, const QString& value) override;
    QString dataSetName;
    int rowCount = 0;
    QString filter;
    int columns = 0;
    double columnWidth = 0; // units; 0 = the band's width shared out
    double columnGap = 0;   // units
    bool keepTogether = false;
    bool footerAfterEach = false;
    bool printIfDetailEmpty = false;
    int level() const; // 1 master .. 6
};

class TfrxMasterData : public TfrxDataBand {
public:
    TfrxMasterData() : TfrxDataBand(QStringLiteral("TfrxMasterData"), BandType::MasterData) {}
};
class TfrxDetailData : public TfrxDataBand {
public:
    TfrxDetailData() : TfrxDataBand(QStringLiteral("TfrxDetailData"), BandType::DetailData) {}
};
class TfrxSubdetailData : public TfrxDataBand {
public:
    TfrxSubdetailData() : TfrxDataBand(QStringLiteral("TfrxSubdetailData"), BandType::SubdetailData) {}
};
class TfrxDataBand4 : public TfrxDataBand {
public:
    TfrxDataBand4() : TfrxDataBand(QStringLiteral("TfrxDataBand4"), BandType::DataBand4) {}
};
class TfrxDataBand5 : public TfrxDataBand {
public:
    TfrxDataBand5() : TfrxDataBand(QStringLiteral("TfrxDataBand5"), BandType::DataBand5) {}
};
class TfrxDataBand6 : public TfrxDataBand {
public:
    TfrxDataBand6() : TfrxDataBand(QStringLiteral("TfrxDataBand6"), BandType::DataBand6) {}
};

} // namespace qrx::report
