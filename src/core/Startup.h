#pragma once

#include "core/TClt_DM1.h"
#include "platform/SingleInstance.h"

#include <QString>
#include <memory>

// The identifier made once per run for the pool names: "yyyymmdd_hhmmsszzz_" + 19 hex digits of a new GUID.
QString NewUniqueId();

// The windows start-up opens; the client makes them (app/ClientApp.cpp).
class StartupWindows {
public:
    virtual ~StartupWindows() = default;
    // Modal connection dialog for a program with no configured server. True when it connected.
    virtual bool showConnectionDialog() = 0;
    // Creates the main window as the application's main form.
    virtual void createMainWindow() = 0;
};

// The program's start-up, up to the message loop.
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

    explicit Startup(StartupWindows& windows) : m_windows(windows) {}

    Outcome run();

    // Desktop context-menu entry as "createrightmenu" asks (1 create when missing, 0 delete when present).
    static void SyncContextMenuEntry(int setting);

private:
    StartupWindows& m_windows;
    std::unique_ptr<qrx::SingleInstance> m_instance; // held for the process's life
    std::unique_ptr<TClt_DM1> m_dataModule;
};
