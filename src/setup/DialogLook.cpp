#include "DialogLook.h"

#include <QDialog>
#include <QFont>
#include <QPalette>

void SetUpDialog(QDialog& dialog, const QString& name, const QString& caption) {
    dialog.setObjectName(name);
    dialog.setWindowTitle(caption);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    dialog.setFont(f);
}

void SetFixedWindowLook(QDialog& dialog, QSize client) {
    dialog.setFixedSize(client);
    dialog.setAutoFillBackground(true);
    QPalette pal = dialog.palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    dialog.setPalette(pal);
}
