#pragma once

#include <QStringList>

namespace qrx::report {

// Templates name Windows fonts (宋体, 黑体, SimSun, Arial, Tahoma…). Registers, once per process, substitutes
// among the fonts fontconfig offers (Qt's font database is fontconfig's list), each Windows name followed by a
// font with Chinese glyphs, so Chinese text renders whatever font the template names.
void installFontSubstitutions();

// The installed family with the same character widths as a Windows core font (Arial, Times New Roman, Courier
// New…), as fontconfig's metric aliases give it; empty when fontconfig knows none for that name.
QString metricCompatibleFamily(const QString& windowsFamily);

// How Qt's font list spells an installed family: the name itself or the name with its foundry ("Nimbus Sans [urw]");
// empty when it is not installed.
QString installedFamilyName(const QString& family, const QStringList& installed);

} // namespace qrx::report
