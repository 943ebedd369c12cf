#pragma once

#include "platform/IniFile.h"

// config.ini in the program folder: the switches and choices kept in its section "Other".
qrx::IniFile ConfigIni();

// "PrintPreview" (1 when missing) into PreviewInsteadOfPrint; returns it.
bool LoadPrintPreview();
// "打印预览": writes "PrintPreview", then sets PreviewInsteadOfPrint. Raises qrx::Error when config.ini cannot be
// written (then nothing has changed).
void SavePrintPreview(bool preview);

// "createrightmenu" (1 when missing): 1 keeps the desktop context-menu entry, 0 removes it.
int DesktopMenuSetting();

// The software row last chosen in the connection dialog; -1 each where config.ini has none.
struct SoftwareChoice {
    int softId = -1;       // "Soft_ID"
    double version = -1.0; // "Soft_ID_Ver"
    int port = -1;         // "Soft_ID_Port"
};
SoftwareChoice ReadSoftwareChoice();
