#include "app/ClientApp.h"

#include "core/PrintService.h"
#include "core/StatusIcons.h"
#include "core/ui/DesktopReportOutput.h"
#include "core/ui/TFrm_Clt_ConCfg.h"
#include "setup/MaintenanceDialogs.h"
#include "setup/PrintWayDialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>

ClientApp::ClientApp() = default;

ClientApp::~ClientApp() {
    m_styleSync.shutdown();
    if (m_mainWindow) // a bill the stopping loop still hands over is not printed any more
        QObject::disconnect(m_mainWindow.get(), &TFrm_Main::billFetched, nullptr, nullptr);
    m_mainWindow.reset();
}

// Without a configured server the connection dialog comes first; it connects at once with the stored settings.
bool ClientApp::showConnectionDialog() {
    return TFrm_Clt_ConCfg::OpenModal(nullptr, 0);
}

void ClientApp::createMainWindow() {
    m_mainWindow = std::make_unique<TFrm_Main>();
    ReportOutput output = DesktopReportOutput(m_mainWindow.get());
    output.addRunLog = [this](RunLogKind kind, const QString& text) { m_mainWindow->AddRunLog(kind, text); };
    m_billPrinter = std::make_unique<BillPrinter>(dataModule(), std::move(output));
    wireMainWindow(*m_mainWindow);
    m_mainWindow->show();
}

// Every command of the main window whose work lies outside it. The window refuses the dialogs while the print
// service runs before it asks for them.
void ClientApp::wireMainWindow(TFrm_Main& window) {
    TFrm_Main* const w = &window;
    // "服务器配置" shows the settings in use.
    QObject::connect(w, &TFrm_Main::serverConfigRequested, w, [w] { TFrm_Clt_ConCfg::OpenModal(w, 1); });
    QObject::connect(w, &TFrm_Main::channelsRequested, w, [w] { OpenPrintWayList(w); });
    QObject::connect(w, &TFrm_Main::stylesRequested, w, [w] { OpenPrintCfgList(w); });
    QObject::connect(w, &TFrm_Main::updateRequested, w, [w] { OpenUpdateVersion(w); });
    QObject::connect(w, &TFrm_Main::aboutRequested, w, [w] { OpenAbout(w); });
    // The service loop waits on its thread while the bill prints here.
    QObject::connect(w, &TFrm_Main::billFetched, w, [this] { m_billPrinter->PrintBill(); });
    m_styleSync.attach(window); // the count, the two synchronisations
    m_systemIntegration.attach(window);
}

bool ClientApp::serviceStillRunning() const {
    return m_mainWindow && m_mainWindow->service().loopRunning();
}

bool ClientApp::updaterDue() const {
    return m_mainWindow && m_mainWindow->UpdaterDue();
}

void ClientApp::terminate() {
    if (m_mainWindow)
        m_mainWindow->onTerminationRequested();
    else
        QCoreApplication::exit(0); // leaves the connection dialog of start-up too
}

bool ClientApp::start() {
    // Every window, message box and dialog carries the program's icon, those raised before the main window too.
    QGuiApplication::setWindowIcon(StatusIcons::application());
    return m_startup.run() == Startup::Outcome::MainWindow;
}
