#include "setup/DialogLook.h"

#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <algorithm>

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

void PlaceCentredOnOwner(QDialog& dialog) {
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect placed(QPoint(), dialog.frameGeometry().size());
    placed.moveCenter(dialog.parentWidget() ? dialog.parentWidget()->window()->frameGeometry().center()
                                            : area.center());
    placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
    dialog.move(placed.topLeft());
}
