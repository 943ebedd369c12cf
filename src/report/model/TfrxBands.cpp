#include "report/model/TfrxBands.h"

namespace qrx::report {

bool TfrxBand::setProperty(QStringView name, const QString& value) {
    if (name == u"Stretched")
        frxvalue::assign(stretched, value);
    else if (name == u"AllowSplit")
        frxvalue::assign(allowSplit, value);
    else if (name == u"StartNewPage")
        frxvalue::assign(startNewPage, value);
    else if (name == u"Child")
        childName = value;
    else if (name == u"KeepChild")
        frxvalue::assign(keepChild, value);
    else if (name == u"PrintChildIfInvisible")
        frxvalue::assign(printChildIfInvisible, value);
    else if (setFrameOrFillProperty(frame, fill, name, value))
        return true;
    else
        return TfrxComponent::setProperty(name, value);
    return true;
}

bool TfrxPageHeader::setProperty(QStringView name, const QString& value) {
    if (name == u"PrintOnFirstPage")
        frxvalue::assign(printOnFirstPage, value);
    else
        return TfrxBand::setProperty(name, value);
    return true;
}

bool TfrxPageFooter::setProperty(QStringView name, const QString& value) {
    if (name == u"PrintOnFirstPage")
        frxvalue::assign(printOnFirstPage, value);
    else if (name == u"PrintOnLastPage")
        frxvalue::assign(printOnLastPage, value);
    else
        return TfrxBand::setProperty(name, value);
    return true;
}

bool TfrxHeader::setProperty(QStringView name, const QString& value) {
    if (name == u"ReprintOnNewPage")
        frxvalue::assign(reprintOnNewPage, value);
    else
        return TfrxBand::setProperty(name, value);
    return true;
}

bool TfrxGroupHeader::setProperty(QStringView name, const QString& value) {
    if (name == u"Condition")
        condition = value;
    else if (name == u"KeepTogether")
        frxvalue::assign(keepTogether, value);
    else if (name == u"ReprintOnNewPage")
        frxvalue::assign(reprintOnNewPage, value);
    else if (name == u"ResetPageNumbers")
        frxvalue::assign(resetPageNumbers, value);
    else
        return TfrxBand::setProperty(name, value);
    return true;
}

bool TfrxGroupFooter::setProperty(QStringView name, const QString& value) {
    if (name == u"HideIfSingleDataRecord")
        frxvalue::assign(hideIfSingleDataRecord, value);
    else
        return TfrxBand::setProperty(name, value);
    return true;
}

bool TfrxDataBand::setProperty(QStringView name, const QString& value) {
    if (name == u"DataSetName")
        dataSetName = value;
    else if (name == u"DataSet") {
        if (dataSetName.isEmpty())
            dataSetName = value;
    } else if (name == u"RowCount")
        rowCount = frxvalue::toInt(value).value_or(0);
    else if (name == u"Filter")
        filter = value;
    else if (name == u"Columns")
        columns = frxvalue::toInt(value).value_or(0);
    else if (name == u"ColumnWidth")
        frxvalue::assign(columnWidth, value);
    else if (name == u"ColumnGap")
        frxvalue::assign(columnGap, value);
    else if (name == u"KeepTogether")
        frxvalue::assign(keepTogether, value);
    else if (name == u"FooterAfterEach")
        frxvalue::assign(footerAfterEach, value);
    else if (name == u"PrintIfDetailEmpty")
        frxvalue::assign(printIfDetailEmpty, value);
    else
        return TfrxBand::setProperty(name, value);
    return true;
}

int TfrxDataBand::level() const {
    switch (bandType()) {
    case BandType::DetailData:
        return 2;
    case BandType::SubdetailData:
        return 3;
    case BandType::DataBand4:
        return 4;
    case BandType::DataBand5:
        return 5;
    case BandType::DataBand6:
        return 6;
    default:
        return 1;
    }
}

} // namespace qrx::report
