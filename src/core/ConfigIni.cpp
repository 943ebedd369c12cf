/*
 * Reads and writes keys of section "Other" in config.ini in the program folder, opening a fresh
 * IniFile for each call.
 */
#include "core/ConfigIni.h"

#include "core/AppState.h"

namespace {
const QString Other = QStringLiteral("Other");
}

qrx::IniFile ConfigIni() {
    return qrx::IniFile(Program.AppDir.get() + QStringLiteral("/config.ini"));
}

bool LoadPrintPreview() {
    // Any non-zero integer counts as preview, and a missing key reads as 1, so a new install
    // previews instead of printing.
    Current.PreviewInsteadOfPrint = ConfigIni().readInteger(Other, QStringLiteral("PrintPreview"), 1) != 0;
    return Current.PreviewInsteadOfPrint;
}

void SavePrintPreview(bool preview) {
    ConfigIni().writeInteger(Other, QStringLiteral("PrintPreview"), preview ? 1 : 0);
    Current.PreviewInsteadOfPrint = preview;
}

int DesktopMenuSetting() {
    return ConfigIni().readInteger(Other, QStringLiteral("createrightmenu"), 1);
}

ProductRow ReadSoftwareChoice() {
    // One IniFile serves all three reads, so the path is built once per call.
    const qrx::IniFile ini = ConfigIni();
    ProductRow row;
    row.productNumber = ini.readInteger(Other, QStringLiteral("Soft_ID"), -1);
    row.version = ini.readFloat(Other, QStringLiteral("Soft_ID_Ver"), -1.0);
    row.defaultPort = ini.readInteger(Other, QStringLiteral("Soft_ID_Port"), -1);
    return row;
}

void SaveSoftwareChoice(const ProductRow& row) {
    const qrx::IniFile ini = ConfigIni();
    ini.writeInteger(Other, QStringLiteral("Soft_ID"), row.productNumber);
    ini.writeFloat(Other, QStringLiteral("Soft_ID_Ver"), row.version);
    ini.writeInteger(Other, QStringLiteral("Soft_ID_Port"), row.defaultPort);
}
