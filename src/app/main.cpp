// The program entry: start-up, then the message loop while the main window lives.
#include "Startup.h"
#include "TFrm_Main.h"
#include "WidgetMessagesUi.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the window hides to the notification area
    WidgetMessages messages;
    InstallMessageService(&messages);

    std::unique_ptr<TFrm_Main> mainWindow;
    Startup startup;
    startup.createMainWindow = [&] {
        mainWindow = std::make_unique<TFrm_Main>();
        mainWindow->show();
    };
    if (startup.run() == Startup::Outcome::MainWindow)
        app.exec();
    mainWindow.reset();
    InstallMessageService(nullptr);
    return 0;
}
