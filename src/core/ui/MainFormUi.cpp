#include "core/ui/MainFormUi.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {
QPointer<QMainWindow> g_mainForm;

void setLevel(const QList<QAction*>& actions, bool enabled, int level) {
    for (QAction* action : actions) {
        action->setEnabled(enabled);
        if (level < 3 && action->menu())
            setLevel(action->menu()->actions(), enabled, level + 1);
    }
}
} // namespace

QMainWindow* ApplicationMainForm() {
    return g_mainForm.data();
}

void SetApplicationMainForm(QMainWindow* window) {
    g_mainForm = window;
}

void SetMainMenuEnabled(bool enabled) {
    QMainWindow* form = ApplicationMainForm();
    if (!form)
        return;
    for (QMenuBar* bar : form->findChildren<QMenuBar*>())
        setLevel(bar->actions(), enabled, 1);
}
