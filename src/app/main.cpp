// The program entry: start-up, then the message loop while the main window lives.
#include "Startup.h"
#include "WidgetMessagesUi.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WidgetMessages messages;
    InstallMessageService(&messages);

    Startup startup;
    if (startup.run() != Startup::Outcome::MainWindow)
        return 0;
    app.exec();
    InstallMessageService(nullptr);
    return 0;
}
