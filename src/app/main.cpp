// The program entry: start-up, then the message loop while the main window lives.
#include "BillPrinter.h"
#include "MainStyleSyncUi.h"
#include "Startup.h"
#include "TFrm_Main.h"
#include "WidgetMessagesUi.h"
#include "print/ReportPrinter.h"
#include "ui/ReportPreview.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the window hides to the notification area
    WidgetMessages messages;
    InstallMessageService(&messages);

    std::unique_ptr<TFrm_Main> mainWindow;
    // Print-style count and synchronisation of the main window; waits for its jobs when the application quits.
    MainStyleSync styleSync;
    std::unique_ptr<BillPrinter> billPrinter;
    Startup startup;
    startup.createMainWindow = [&] {
        mainWindow = std::make_unique<TFrm_Main>();
        billPrinter = std::make_unique<BillPrinter>(
            *startup.dataModule(),
            BillPrinter::Output{[&](int kind, const QString& text) { mainWindow->AddRunLog(kind, text); },
                                [&](const qrx::report::PreparedReport& report) {
                                    qrx::report::ReportPreview::showModal(report, mainWindow.get());
                                },
                                [](const qrx::report::PreparedReport& report, int copies) {
                                    qrx::report::printSilently(report, copies);
                                }});
        TFrm_Main::openers().printBill = [&] { billPrinter->PrintBill(); };
        mainWindow->show();
    };
    if (startup.run() == Startup::Outcome::MainWindow)
        app.exec();
    TFrm_Main::openers() = {};
    mainWindow.reset();
    InstallMessageService(nullptr);
    return 0;
}
