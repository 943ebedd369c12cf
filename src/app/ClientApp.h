#pragma once

#include "core/BillPrinter.h"
#include "core/Startup.h"
#include "core/ui/MainStyleSyncUi.h"
#include "core/ui/SystemIntegrationUi.h"
#include "core/ui/TFrm_Main.h"

#include <memory>

// The running client: start-up with its connection dialog, then the main window with every command wired here:
// the dialogs, the printing of bills (preview or silent print), the style count and synchronisation, the system
// services. The program entry and the end-to-end tests use it alike.
class ClientApp final : private StartupWindows {
public:
    ClientApp();
    ~ClientApp() override;
    ClientApp(const ClientApp&) = delete;
    ClientApp& operator=(const ClientApp&) = delete;

    // Runs start-up; true when the main window was made and the message loop should run.
    bool start();

    Startup& startup() { return m_startup; }
    TFrm_Main* mainWindow() const { return m_mainWindow.get(); }
    // True when the print service loop has not answered its stop (it is blocked in a server call).
    bool serviceStillRunning() const;
    // True when the exit found an updater downloaded in this run, to be started once the program has ended.
    bool updaterDue() const;
    // SIGTERM or SIGINT: the orderly exit without the question; before the main window exists, start-up ends.
    void terminate();

private:
    bool showConnectionDialog() override;
    void createMainWindow() override;
    void wireMainWindow(TFrm_Main& window);

    Startup m_startup{*this};
    MainStyleSync m_styleSync;                 // before the window: it waits for its jobs before the window goes
    MainSystemIntegration m_systemIntegration; // autostart, desktop menu entry, clock refresh
    std::unique_ptr<BillPrinter> m_billPrinter;
    std::unique_ptr<TFrm_Main> m_mainWindow;
};
