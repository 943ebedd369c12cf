#pragma once

#include "core/TClt_DM1.h"
#include "platform/SingleInstance.h"

#include <QString>
#include <functional>
#include <memory>

// The identifier made once per run for the pool names: "yyyymmdd_hhmmsszzz_" + 19 hex digits of a new GUID.
QString NewUniqueId();

// The program's start-up, up to the message loop. The windows it opens are seams that the windows layer fills.
class Startup {
public:
    enum class Outcome {
        SecondInstance,     // refused: another instance runs
        InstanceLockFailed, // the single-instance lock could not be made; the reason was shown
        MissingDatabase,    // a settings database is missing
        DataModuleFailed,   // "系统启动失败！详细信息：" was shown
        Failed,             // any other failure, shown in the standard error box
        NoServer,           // the connection dialog closed without a configured server
        MainWindow,         // the main window was created: run the message loop
    };

    // Modal connection dialog for a program with no configured server (sets ServerConfigured on success).
    std::function<void()> showConnectionDialog;
    // Creates the main window as the application's main form.
    std::function<void()> createMainWindow;

    Outcome run();

    // Desktop context-menu entry as "createrightmenu" asks (1 create when missing, 0 delete when present).
    static void SyncContextMenuEntry(int setting);

    TClt_DM1* dataModule() const { return m_dataModule.get(); }

private:
    std::unique_ptr<qrx::SingleInstance> m_instance; // held for the process's life
    std::unique_ptr<TClt_DM1> m_dataModule;
};
