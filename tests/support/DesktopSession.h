#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qrx::test {

// A desktop for the real program: an X server (Xvfb) on a display it picks itself, a window manager (openbox)
// and, when asked, a notification-area host (trayer). Everything it started ends with the object. The screen is
// 1280x1024x24 unless QRX_DESKTOP_SCREEN names another (a large screen for a program run at QT_SCALE_FACTOR=2).
class DesktopSession {
public:
    enum class Tray { None, Host };

    explicit DesktopSession(Tray tray);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // False only when Xvfb is not installed (the one reason to skip); the other tools are required.
    static bool xvfbInstalled();

    // Starts the X server, the window manager and the tray host; false, with the reason in error(), otherwise.
    bool start();
    QString error() const { return m_error; }
    QString display() const { return m_display; }

    // The environment of a program shown on this desktop (the calling process's, with DISPLAY and the xcb
    // platform).
    QProcessEnvironment environment() const;

    // Runs xdotool on this desktop; its standard output, trimmed, or a null string when it failed.
    QString xdotool(const QStringList& arguments, int timeoutMs = 10000) const;
    // The visible windows of a process whose title contains the text.
    QStringList windows(qint64 pid, const QString& title) const;
    QSize size(const QString& window) const;

private:
    QProcess* startTool(const QString& program, const QStringList& arguments);
    bool waitForWindow(const QString& className, int timeoutMs);

    Tray m_tray;
    QString m_display;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_processes; // started first, ended last
};

} // namespace qrx::test
