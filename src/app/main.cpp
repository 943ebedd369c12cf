// The program entry: start-up, then the message loop while the main window lives.
#include "ClientApp.h"
#include "QtTranslations.h"
#include "WidgetMessagesUi.h"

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
        // A loop that did not answer its stop within the bound ends with the process, before anything it
        // still uses is taken down.
        if (client.serviceStillRunning())
            std::quick_exit(0);
    }
    InstallMessageService(nullptr);
    return 0;
}
