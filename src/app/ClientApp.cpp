#include "app/ClientApp.h"

#include "core/PrintService.h"
#include "core/ui/TFrm_Clt_ConCfg.h"
#include "report/print/ReportPrinter.h"
#include "report/ui/ReportPreview.h"
#include "setup/MaintenanceDialogs.h"
#include "setup/PrintWayDialogs.h"

ClientApp::ClientApp() {
    auto& openers = TFrm_Main::openers();
    // Server connection dialog: at start-up without a configured server (it connects at once with the stored
    // settings) and from "服务器配置" (it shows the settings in use).
    m_startup.showConnectionDialog = [] { TFrm_Clt_ConCfg::OpenModal(nullptr, 0); };
    openers.serverConfig = [](TFrm_Main* window) { TFrm_Clt_ConCfg::OpenModal(window, 1); };
    openers.printWayList = [](TFrm_Main* window) { OpenPrintWayList(window); };
    openers.printCfgList = [](TFrm_Main* window) { OpenPrintCfgList(window); };
    openers.updateVersion = [](TFrm_Main* window) { OpenUpdateVersion(window); };
    openers.about = [](TFrm_Main* window) { OpenAbout(window); };

    m_startup.createMainWindow = [this] {
        m_mainWindow = std::make_unique<TFrm_Main>();
        m_billPrinter = std::make_unique<BillPrinter>(
            *m_startup.dataModule(),
            BillPrinter::Output{[this](RunLogKind kind, const QString& text) { m_mainWindow->AddRunLog(kind, text); },
                                [this](const qrx::report::PreparedReport& report) {
                                    qrx::report::ReportPreview::showModal(report, m_mainWindow.get());
                                },
                                [](const qrx::report::PreparedReport& report, int copies) {
                                    const auto job = qrx::report::printSilently(report, copies);
                                    return BillPrinter::PrintedJob{job.jobId, job.printer, job.missingPrinter};
                                }});
        TFrm_Main::openers().printBill = [this] { m_billPrinter->PrintBill(); };
        m_mainWindow->show();
    };
}

ClientApp::~ClientApp() {
    m_styleSync.shutdown();
    TFrm_Main::openers().printBill = nullptr;
    m_mainWindow.reset();
    TFrm_Main::openers() = {};
}

bool ClientApp::serviceStillRunning() const {
    return m_mainWindow && m_mainWindow->service().loopRunning();
}

bool ClientApp::updaterDue() const {
    return m_mainWindow && m_mainWindow->UpdaterDue();
}

bool ClientApp::start() {
    return m_startup.run() == Startup::Outcome::MainWindow;
}
