#pragma once

#include <QString>

namespace qrx {

// The program folder: the folder of the program file, or QRX_APPDIR when set. No trailing separator.
QString programFolder();

} // namespace qrx
