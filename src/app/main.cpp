// The program entry: start-up, then the message loop while the main window lives.
#include "ClientApp.h"
#include "WidgetMessagesUi.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the window hides to the notification area
    WidgetMessages messages;
    InstallMessageService(&messages);
    {
        ClientApp client;
        if (client.start())
            QApplication::exec();
    }
    InstallMessageService(nullptr);
    return 0;
}
