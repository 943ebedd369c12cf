#include "core/ui/WidgetMessagesUi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

// The question box answers only through its buttons: Esc and the window's close button do nothing (a plain
// QMessageBox would take either as "No"). Yes is the default button, so Enter confirms.
class QuestionBox final : public QMessageBox {
public:
    QuestionBox(const QString& question, QWidget* parent)
        : QMessageBox(QMessageBox::Question, QStringLiteral("询问"), question, QMessageBox::Yes | QMessageBox::No,
                      parent) {
        setDefaultButton(QMessageBox::Yes);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

void WidgetMessages::info(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool WidgetMessages::ask(const QString& question) {
    QuestionBox box(question, QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
}

void WidgetMessages::error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
