/*
 * Creates the main window and the bill printer only when start-up calls createMainWindow, and
 * routes the printer's run log to the window, its preview to a modal report preview and its
 * printing to the engine's silent print.
 */
#include "ClientAppUi.h"

#include "print/ReportPrinter.h"
#include "ui/ReportPreview.h"

ClientApp::ClientApp() {
    m_startup.createMainWindow = [this] {
        m_mainWindow = std::make_unique<TFrm_Main>();
        m_billPrinter = std::make_unique<BillPrinter>(
            *m_startup.dataModule(),
            BillPrinter::Output{[this](int kind, const QString& text) { m_mainWindow->AddRunLog(kind, text); },
                                [this](const qrx::report::PreparedReport& report) {
                                    qrx::report::ReportPreview::showModal(report, m_mainWindow.get());
                                },
                                [](const qrx::report::PreparedReport& report, int copies) {
                                    qrx::report::printSilently(report, copies);
                                }});
        // Set only after the printer exists; the lambda captures this, so the destructor clears it
        // before anything is torn down.
        TFrm_Main::openers().printBill = [this] { m_billPrinter->PrintBill(); };
        m_mainWindow->show();
    };
}

ClientApp::~ClientApp() {
    TFrm_Main::openers().printBill = nullptr;
    m_mainWindow.reset();
}

bool ClientApp::start() {
    return m_startup.run() == Startup::Outcome::MainWindow;
}
