#pragma once

#include "PreparedPage.h"

namespace qrx::report {

// Why a barcode item cannot be drawn (unknown type, data the symbology refuses), as shown in its box;
// empty when it encodes. Empty data is no error: the box stays blank.
QString barcodeError(const BarcodeItem& item);

} // namespace qrx::report
