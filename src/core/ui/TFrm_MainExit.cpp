// The program's one way out, top to bottom:
//  1. onExitCommand (user-interface thread): "退出系统" in the main menu and in the tray menu, the tool button
//     "退出", and the update dialog after a finished download. The window manager's close and Alt+F4 never come
//     here: closeEvent only hides. Asks "是否确定退出系统？" unless an updater downloaded in this run waits; No
//     changes nothing. Yes starts ExitSequence; from then on further exit commands are ignored.
//     onTerminationRequested: SIGTERM or SIGINT (logout, shutdown, kill; app/main.cpp) starts ExitSequence the
//     same way, without the question.
//  2. ExitSequence (background job): wait overlay, stops the print service and waits for its loop to answer (at
//     most 15 s; a loop still blocked in a server call is then told to stop, and the call gives up), then hands
//     FinishExit over.
//  3. FinishExit (user-interface thread): closes the database connections, notes whether the updater is due and
//     ends the message loop with QCoreApplication::exit, which asks no window to close and so cannot be refused.
//  4. main (app/main.cpp): once exec has returned, starts a due updater through a watcher that runs it only after
//     this process has ended (the updater replaces the program's files), waits for the jobs still running within
//     their bounds (JobHost::waitForJobs), then takes the client down and returns.
#include "core/ui/TFrm_Main.h"

#include "core/AppState.h"
#include "core/PrintService.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Sqlite.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>

namespace {

// An updater downloaded in this run waits to be started.
bool updaterWaits() {
    return QFileInfo::exists(Update.UpdaterPath.get()) && !Update.UpdateIdle;
}

} // namespace

void TFrm_Main::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void TFrm_Main::onExitCommand() {
    if (m_exitStarted)
        return;
    if (!updaterWaits() && !AskQuestion(QStringLiteral("是否确定退出系统？")))
        return;
    startExit();
}

void TFrm_Main::onTerminationRequested() {
    startExit();
}

void TFrm_Main::startExit() {
    if (m_exitStarted) // a signal may have started the exit while the question was open
        return;
    m_exitStarted = true;
    RunInBackground(this, &TFrm_Main::ExitSequence, {QStringLiteral("ExitSequence"), PrintService::StopBound});
}

void TFrm_Main::ExitSequence() {
    SynchronizeCall(this, &TFrm_Main::showOverlay, true, Texts.ExitingText.get());
    m_service->StopForExit();
    SynchronizeCall(this, &TFrm_Main::showOverlay, false, QString());
    SynchronizeCall(this, &TFrm_Main::FinishExit);
}

void TFrm_Main::showOverlay(bool show, QString text) {
    ShowWaitOverlay(this, show, text);
}

void TFrm_Main::FinishExit() {
    if (Clt_DM1) {
        auto lock = Clt_DM1->LockPrintCfg();
        Clt_DM1->Con_Print.close();
    }
    try {
        qrx::ConnectionManager::instance().close();
    } catch (...) {
    }
    m_updaterDue = updaterWaits();
    QCoreApplication::exit(0);
}
