#include "core/SystemIntegration.h"

#include "core/AppState.h"
#include "core/ConfigIni.h"
#include "core/Shared.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/Sntp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace {

Q_LOGGING_CATEGORY(lcSystem, "qrx.core.system")

// --- XDG autostart entry --------------------------------------------------------------------------------------

// A value of a desktop entry: backslash escapes of the "string" type.
QString desktopString(QString text) {
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return text;
}

// The Exec line: the program quoted (its path may hold spaces or reserved characters), then the arguments.
QString desktopExec(const QString& program) {
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    QString exec = QLatin1Char('"') + quoted + QStringLiteral("\" -QrxSrv 5000");
    exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return desktopString(exec);
}

void writeDesktopEntry(const QString& program) {
    const QString path = AutoStartDesktopFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + desktopString(AppTitle()) +
                         QStringLiteral("\nExec=") + desktopExec(program) + QStringLiteral("\nTerminal=false\n");
    qrx::WriteFileWhole(path, text.toUtf8());
}

void removeDesktopEntry() {
    QFile file(AutoStartDesktopFile());
    if (file.exists() && !file.remove())
        throw qrx::Error(QStringLiteral("Cannot remove %1: %2").arg(file.fileName(), file.errorString()));
}

// Writes to the error log each damaged registry store that the calls of one operation set aside.
class RegistryDamageLog {
public:
    RegistryDamageLog() = default;
    ~RegistryDamageLog() {
        for (const QString& notice : qrx::Registry::takeDamageNotices())
            WriteErrorLog(QStringLiteral("reg_10000"), notice);
    }
    RegistryDamageLog(const RegistryDamageLog&) = delete;
    RegistryDamageLog& operator=(const RegistryDamageLog&) = delete;
};

// --- Time server ----------------------------------------------------------------------------------------------

Shared<TimeServer> g_timeServer{DefaultTimeServer()};

} // namespace

QString AutoStartData(const QString& program) {
    return program + QStringLiteral(" -QrxSrv 5000");
}

QString AutoStartDesktopFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/qrxsoft_autostart_") + VersionTextShort(Program.AppVersion) +
           QStringLiteral(".desktop");
}

int SetAutoStart(int mode, bool& checked, const QString& program) {
    const QString runKey = QString::fromLatin1(AutoStartRunKey);
    const RegistryDamageLog damageLog;
    try {
        const QString title = AppTitle();
        qrx::Registry reg(qrx::RegistryRoot::LocalMachine);
        const bool exists = reg.openKey(runKey, false) && reg.readString(title).has_value();
        if (mode == 0) {
            checked = exists;
            return 0;
        }
        const bool hadEntry = QFileInfo::exists(AutoStartDesktopFile());
        if (exists) {
            removeDesktopEntry();
            try {
                reg.deleteValue(title);
            } catch (...) {
                if (hadEntry)
                    writeDesktopEntry(program);
                throw;
            }
            checked = false;
            return 1;
        }
        writeDesktopEntry(program);
        try {
            // Windows always has the Run key; our own registry makes it on the first write.
            reg.openKey(runKey, true);
            reg.writeString(title, AutoStartData(program));
        } catch (...) {
            if (!hadEntry)
                removeDesktopEntry();
            throw;
        }
        checked = true;
        return 2;
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Autostart:" << qrx::exceptionMessage(std::current_exception());
        return -1;
    }
}

QString DesktopMenuEntry::keyName() const {
    return QStringLiteral("qrxsoft_") + base + QLatin1Char('_') + VersionText1(Program.AppVersion);
}

void KeepDesktopMenuEntry(const DesktopMenuEntry& entry, int setting, const QString& program) {
    if (setting != 0 && setting != 1)
        return;
    const RegistryDamageLog damageLog;
    try {
        const QString icon = QFileInfo(program).absolutePath() + QLatin1Char('/') + entry.iconFile;
        for (const auto* parent :
             {"Directory\\Background\\shell", "Directory\\Background\\shellex\\ContextMenuHandlers"}) {
            const QString key = QString::fromLatin1(parent) + QLatin1Char('\\') + entry.keyName();
            qrx::Registry reg(qrx::RegistryRoot::ClassesRoot);
            const bool exists = reg.openKey(key, false);
            reg.closeKey();
            if (exists && setting == 0) {
                reg.deleteKey(key);
            } else if (!exists && setting == 1) {
                reg.openKey(key, true);
                reg.writeString(QString(), AppTitle());
                reg.writeString(QStringLiteral("icon"), icon);
                reg.openKey(key + QStringLiteral("\\command"), true);
                reg.writeString(QString(), program);
                reg.closeKey();
            }
        }
    } catch (...) {
        // Later parent keys are skipped; the caller goes on as if the entry had been kept.
        qCWarning(lcSystem).noquote() << "Context-menu entry:" << qrx::exceptionMessage(std::current_exception());
    }
}

void RegisterDesktopMenu(bool create) {
    KeepDesktopMenuEntry(ToggleDesktopMenu, create ? 1 : 0, QCoreApplication::applicationFilePath());
}

bool SwitchDesktopMenu(bool checked) {
    const bool create = !checked;
    ConfigIni().writeInteger(QStringLiteral("Other"), QStringLiteral("createrightmenu"), create ? 1 : 0);
    RegisterDesktopMenu(create);
    return create;
}

TimeServer DefaultTimeServer() {
    return TimeServer{QStringLiteral("cn.pool.ntp.org"), 123, std::chrono::milliseconds(10000)};
}

TimeServer CurrentTimeServer() {
    return g_timeServer.get();
}

void SetTimeServer(const TimeServer& server) {
    g_timeServer = server;
}

void RefreshClockSntp(ClockRefreshUi& ui) {
    ui.ShowWaitOverlay(true, QStringLiteral("正在刷新，请稍候......"));
    QString msg = QStringLiteral("刷新失败！");
    try {
        const TimeServer server = CurrentTimeServer();
        qrx::syncSystemClock(qrx::SntpClient(server.host, server.port, server.receiveTimeout));
        msg = QStringLiteral("刷新成功！");
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Clock refresh:" << qrx::exceptionMessage(std::current_exception());
    }
    ui.ShowWaitOverlay(false, QString());
    ui.ShowInfoMessage(msg);
}
