// The program entry: start-up, then the message loop while the main window lives. The exit road ends here
// (see TFrm_MainExit.cpp).
#include "app/ClientApp.h"
#include "core/AppState.h"
#include "core/shared/QtTranslations.h"
#include "core/ui/WidgetMessagesUi.h"
#include "platform/Jobs.h"
#include "platform/ProcessLocale.h"
#include "platform/Shell.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QDebug>
#include <cstdlib>

int main(int argc, char** argv) {
    qrx::UseChineseLocale(); // before the application object reads the locale
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the window hides to the notification area
    InstallQtTranslations();
    WidgetMessages messages;
    InstallMessageService(&messages);
    {
        ClientApp client;
        // A logout, shutdown or kill ends the program through its own exit, with the service stopped in order.
        qrx::TerminationSignals termination;
        QObject::connect(&termination, &qrx::TerminationSignals::received, &termination,
                         [&client] { client.terminate(); });
        if (client.start())
            QApplication::exec();
        // The updater replaces this program's files: its watcher starts it once this process has ended.
        if (client.updaterDue())
            qrx::Shell::startAfterExit(Update.UpdaterPath.get());
        // Jobs still running get their bounds to end, then are told to stop and are joined. One blocked where no
        // stop reaches it ends with the process, before the objects it still uses are taken down.
        if (!qrx::JobHost::instance().waitForJobs()) {
            qWarning().noquote() << "Ending with jobs that did not stop:"
                                 << qrx::JobHost::instance().runningNames().join(QStringLiteral(", "));
            std::quick_exit(0);
        }
    }
    InstallMessageService(nullptr);
    return 0;
}
