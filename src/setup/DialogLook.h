#pragma once

#include <QSize>
#include <QString>

class QDialog;

// What the maintenance dialogs share in their look: object name, caption and the font "Segoe UI" 12 px; the fixed
// ones also a fixed client size and the window colour (white) as background.
void SetUpDialog(QDialog& dialog, const QString& name, const QString& caption);
void SetFixedWindowLook(QDialog& dialog, QSize client);

// Places a dialog at its present size centred on its owner's window (the work area's centre without an owner),
// kept inside the screen's work area.
void PlaceCentredOnOwner(QDialog& dialog);
