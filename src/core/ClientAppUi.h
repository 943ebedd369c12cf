#pragma once

#include "BillPrinter.h"
#include "Startup.h"
#include "TFrm_Main.h"

#include <memory>

// The running client: start-up, then the main window with the printing of bills wired to the report engine's
// preview and silent printing. The program entry and the end-to-end tests use it alike.
class ClientApp {
public:
    ClientApp();
    ~ClientApp();
    ClientApp(const ClientApp&) = delete;
    ClientApp& operator=(const ClientApp&) = delete;

    // Runs start-up; true when the main window was made and the message loop should run.
    bool start();

    Startup& startup() { return m_startup; }
    TFrm_Main* mainWindow() const { return m_mainWindow.get(); }

private:
    Startup m_startup;
    std::unique_ptr<TFrm_Main> m_mainWindow;
    std::unique_ptr<BillPrinter> m_billPrinter;
};
