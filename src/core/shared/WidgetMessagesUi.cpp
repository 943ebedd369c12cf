#include "WidgetMessagesUi.h"

#include <QApplication>
#include <QMessageBox>

void WidgetMessages::info(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool WidgetMessages::ask(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), question, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void WidgetMessages::error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
