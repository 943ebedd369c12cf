#pragma once

#include "report/PreparedPage.h"

namespace qrx::report {

// Why a barcode item cannot be drawn (unknown type, data the symbology refuses), as shown in its box;
// empty when it encodes. Empty data is no error: the box stays blank.
QString barcodeError(const BarcodeItem& item);

// The length of a linear symbol's bars in units: one unit per module at zoom 1, as the designer lays bars out;
// 0 for 2D symbols (they fit their box) and for data that does not encode.
double linearBarcodeLength(const BarcodeItem& item);

} // namespace qrx::report
