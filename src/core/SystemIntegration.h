#pragma once

// The program's small system services: start at logon, its entry in the desktop's context menu, and setting the
// computer clock from a time server. No widgets here; SystemIntegrationUi binds them to the main window.

#include <QString>
#include <chrono>
#include <cstdint>

// --- Start at logon ---------------------------------------------------------------------------------------------

// The Run value lives under HKEY_LOCAL_MACHINE, named by the application title; its presence is the state.
inline constexpr auto AutoStartRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value's data: the program path (unquoted), "-QrxSrv" and "5000", separated by spaces.
QString AutoStartData(const QString& program);
// The XDG autostart entry that makes the logon start real on a Linux desktop.
QString AutoStartDesktopFile();

// Mode 0 queries, any other mode toggles. Returns 0 after a query, 1 when the value was removed, 2 when it was
// written, -1 when the registry or the autostart entry could not be changed. checked follows the state reached;
// a failure leaves it as it was and the state unchanged.
int SetAutoStart(int mode, bool& checked, const QString& program);

// --- Desktop context-menu entry ---------------------------------------------------------------------------------

// One layout under HKEY_CLASSES_ROOT, two owners with their own key base and icon: start-up ("clt_n",
// "clt_logo.ico") and the menu switch ("p_n", "p_logo.ico"), so each creates and removes only its own entry.
struct DesktopMenuEntry {
    QString base;
    QString iconFile;
    QString keyName() const; // "qrxsoft_" + base + "_" + one-decimal version
};
inline const DesktopMenuEntry StartupDesktopMenu{QStringLiteral("clt_n"), QStringLiteral("clt_logo.ico")};
inline const DesktopMenuEntry ToggleDesktopMenu{QStringLiteral("p_n"), QStringLiteral("p_logo.ico")};

// setting 1 creates the entry where it is missing (an existing one keeps its values), 0 removes it with its
// subkeys where present, any other value changes nothing. Never raises: a failure ends the work at that point.
void KeepDesktopMenuEntry(const DesktopMenuEntry& entry, int setting, const QString& program);

// The menu switch's entry: created (true) or removed (false).
void RegisterDesktopMenu(bool create);

// "加入右键": the current check mark decides the new state, which is written to "createrightmenu" and then to the
// switch's entry. Returns the new check state. Raises qrx::Error when config.ini cannot be written (then nothing
// has changed); a registry failure is not reported.
bool SwitchDesktopMenu(bool checked);

// --- Clock refresh ----------------------------------------------------------------------------------------------

struct TimeServer {
    QString host;
    std::uint16_t port = 123;
    std::chrono::milliseconds receiveTimeout{10000};
};
// The public time server the refresh asks; tests point it at a responder on 127.0.0.1.
TimeServer CurrentTimeServer();
void SetTimeServer(const TimeServer& server);
TimeServer DefaultTimeServer();

// What the clock job shows; the main window hands every call over to the user-interface thread and waits.
class ClockRefreshUi {
public:
    virtual ~ClockRefreshUi() = default;
    virtual void ShowWaitOverlay(bool show, const QString& text) = 0;
    virtual void ShowInfoMessage(const QString& text) = 0;
};

// The clock job: asks the time server, sets the clock through the installed clock setter and shows
// "刷新成功！" or "刷新失败！". Runs on the calling thread.
void RefreshClockSntp(ClockRefreshUi& ui);
