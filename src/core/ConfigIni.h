#pragma once

#include "core/ProductRow.h"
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

// The software row last chosen in the connection dialog: "Soft_ID", "Soft_ID_Ver" and "Soft_ID_Port"; -1 each where
// config.ini has none.
ProductRow ReadSoftwareChoice();
// Writes the three keys in that order (-1 each for no row); raises qrx::Error at the first that cannot be written.
void SaveSoftwareChoice(const ProductRow& row);
