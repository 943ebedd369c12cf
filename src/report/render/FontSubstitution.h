#pragma once

#include <QStringList>

namespace qrx::report {

// Templates name Windows fonts (宋体, 黑体, SimSun, Arial, Tahoma…). Registers, once per process, substitutes
// among the fonts fontconfig offers (Qt's font database is fontconfig's list), each Windows name followed by a
// font with Chinese glyphs, so Chinese text renders whatever font the template names.
void installFontSubstitutions();

// The installed families that cover Simplified Chinese, best first for the given Windows family.
QStringList chineseFamiliesFor(const QString& windowsFamily);

} // namespace qrx::report
