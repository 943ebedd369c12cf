#include "DesktopSession.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace qrx::test {

namespace {
constexpr int kStartTimeoutMs = 20000;
}

DesktopSession::DesktopSession(Tray tray) : m_tray(tray) {}

DesktopSession::~DesktopSession() {
    // The tray host and the window manager go before their X server.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
}

bool DesktopSession::xvfbInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

QProcess* DesktopSession::startTool(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Killed owners (a test timeout) leave no X server behind either.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs)) {
        m_error = program + QStringLiteral(" did not start: ") + process->errorString();
        return nullptr;
    }
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

bool DesktopSession::start() {
    // The server writes the display number it took to the descriptor named, once it accepts clients.
    QProcess* server = startTool(QStringLiteral("Xvfb"),
                                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                  qEnvironmentVariable("QRX_DESKTOP_SCREEN", QStringLiteral("1280x1024x24"))});
    if (!server)
        return false;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!server->canReadLine()) {
        if (server->state() != QProcess::Running || deadline.hasExpired()) {
            m_error = QStringLiteral("Xvfb gave no display number");
            return false;
        }
        server->waitForReadyRead(100);
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(server->readLine()).trimmed();

    if (!startTool(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}))
        return false;
    // A window manager announces itself on the root window.
    const QDeadlineTimer wmDeadline(kStartTimeoutMs);
    for (;;) {
        QProcess xprop;
        xprop.setProcessEnvironment(environment());
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        xprop.waitForFinished(5000);
        if (xprop.readAllStandardOutput().contains("window id"))
            break;
        if (wmDeadline.hasExpired()) {
            m_error = QStringLiteral("openbox did not take the display");
            return false;
        }
        QThread::msleep(100);
    }

    if (m_tray == Tray::Host) {
        if (!startTool(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("24")}))
            return false;
        if (!waitForWindow(QStringLiteral("trayer"), kStartTimeoutMs)) {
            m_error = QStringLiteral("trayer showed no window");
            return false;
        }
    }
    return true;
}

bool DesktopSession::waitForWindow(const QString& className, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (xdotool({QStringLiteral("search"), QStringLiteral("--class"), className}).isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

QProcessEnvironment DesktopSession::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString DesktopSession::xdotool(const QStringList& arguments, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList DesktopSession::windows(qint64 pid, const QString& title) const {
    // Titles are compared here: xdotool's own name match does not take non-ASCII patterns reliably.
    const QString out = xdotool(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    QStringList found;
    for (const QString& window : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (xdotool({QStringLiteral("getwindowname"), window}).contains(title))
            found << window;
    return found;
}

QSize DesktopSession::size(const QString& window) const {
    QSize size;
    const QString out = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("WIDTH=")))
            size.setWidth(line.mid(6).toInt());
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

} // namespace qrx::test
