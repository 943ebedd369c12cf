#include "report/model/TfrxPages.h"

#include "report/PreparedPage.h"

namespace qrx::report {

TfrxReportPage::TfrxReportPage(QString className) : TfrxPage(std::move(className)) {
    setParentFont(false);
}

bool TfrxReportPage::setProperty(QStringView name, const QString& value) {
    auto number = [&](double& target) { frxvalue::assign(target, value); };
    auto flag = [&](bool& target) { frxvalue::assign(target, value); };
    if (name == u"PaperWidth")
        number(paperWidth);
    else if (name == u"PaperHeight")
        number(paperHeight);
    else if (name == u"PaperSize")
        paperSize = frxvalue::toInt(value).value_or(9);
    else if (name == u"Orientation")
        landscape = frxvalue::toEnum(value, {"poPortrait", "poLandscape"}) == 1;
    else if (name == u"LeftMargin")
        number(leftMargin);
    else if (name == u"RightMargin")
        number(rightMargin);
    else if (name == u"TopMargin")
        number(topMargin);
    else if (name == u"BottomMargin")
        number(bottomMargin);
    else if (name == u"Columns")
        columns = frxvalue::toInt(value).value_or(0);
    else if (name == u"ColumnWidth")
        number(columnWidth);
    else if (name == u"TitleBeforeHeader")
        flag(titleBeforeHeader);
    else if (name == u"EndlessHeight")
        flag(endlessHeight);
    else if (name == u"PrintIfEmpty")
        flag(printIfEmpty);
    else if (name == u"ResetPageNumbers")
        flag(resetPageNumbers);
    else if (name == u"Duplex")
        duplex = frxvalue::toDuplex(value);
    else if (name == u"DataSetName" || (name == u"DataSet" && dataSetName.isEmpty()))
        dataSetName = value;
    else if (setFrameProperty(frame, name, value))
        return true;
    else if (name == u"Font.Name" || name.startsWith(u"Font."))
        return setFontProperty(name, value);
    else
        return TfrxPage::setProperty(name, value);
    return true;
}

double TfrxReportPage::printableWidth() const {
    return (paperWidth - leftMargin - rightMargin) * UnitsPerMm;
}

double TfrxReportPage::printableHeight() const {
    return (paperHeight - topMargin - bottomMargin) * UnitsPerMm;
}

bool TfrxDialogPage::setProperty(QStringView name, const QString& value) {
    // A dialog page is never shown; its attributes only need to be accepted.
    TfrxPage::setProperty(name, value);
    return true;
}

} // namespace qrx::report
