#include "core/ConfigIni.h"

#include "core/AppState.h"

namespace {
const QString Other = QStringLiteral("Other");
}

qrx::IniFile ConfigIni() {
    return qrx::IniFile(Program.AppDir.get() + QStringLiteral("/config.ini"));
}

bool LoadPrintPreview() {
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

SoftwareChoice ReadSoftwareChoice() {
    const qrx::IniFile ini = ConfigIni();
    return {ini.readInteger(Other, QStringLiteral("Soft_ID"), -1),
            ini.readFloat(Other, QStringLiteral("Soft_ID_Ver"), -1.0),
            ini.readInteger(Other, QStringLiteral("Soft_ID_Port"), -1)};
}
