// The program entry: start-up, then the message loop while the main window lives. The exit road ends here
// (see TFrm_MainExit.cpp).
#include "app/ClientApp.h"
#include "core/AppState.h"
#include "core/shared/QtTranslations.h"
#include "core/ui/WidgetMessagesUi.h"
#include "platform/Shell.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the window hides to the notification area
    InstallQtTranslations();
    WidgetMessages messages;
    InstallMessageService(&messages);
    {
        ClientApp client;
        if (client.start())
            QApplication::exec();
        // The updater replaces this program's files: its watcher starts it once this process has ended.
        if (client.updaterDue())
            qrx::Shell::startAfterExit(UpdaterPath.get());
        // A loop that did not answer its stop within the bound ends with the process, before anything it
        // still uses is taken down.
        if (client.serviceStillRunning())
            std::quick_exit(0);
    }
    InstallMessageService(nullptr);
    return 0;
}
