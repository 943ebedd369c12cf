#include "core/Startup.h"

#include "core/AppState.h"
#include "core/ConfigIni.h"
#include "core/LocalSettings.h"
#include "core/SystemIntegration.h"
#include "core/shared/Messages.h"
#include "platform/AppPaths.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>
#include <clocale>

namespace {

// An updater left over from an earlier run goes before the data module takes up the update settings; a file that
// cannot be removed is left.
void removeLeftoverUpdater() {
    const QString path = UpdaterPathInAppDir();
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

QString NewUniqueId() {
    const QDateTime now = QDateTime::currentDateTime();
    const QString guid = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    return now.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') + now.toString(QStringLiteral("hhmmsszzz")) +
           QLatin1Char('_') + guid.left(19);
}

void Startup::SyncContextMenuEntry(int setting) {
    KeepDesktopMenuEntry(StartupDesktopMenu, setting, QCoreApplication::applicationFilePath());
}

Startup::Outcome Startup::run() {
    try {
        resetAppState();
        // Numbers and dates keep one fixed form for the whole run, whatever the desktop's locale.
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(QLocale::c());
        Program.AppDir = qrx::programFolder();
        const QString uniqueId = NewUniqueId();
        const QString version = VersionText1(Program.AppVersion);
        Pools.PoolConCfg = uniqueId + QStringLiteral("_Pool_Clt_ConCfg_") + version;
        Pools.PoolGridCfg = uniqueId + QStringLiteral("_Pool_Clt_GridCfg_") + version;
        Pools.PoolPrintCfg = uniqueId + QStringLiteral("_Pool_Clt_PrintCfg_") + version;
        QCoreApplication::setApplicationName(AppTitle());

        if (ConfigIni().readInteger(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0) == 0) {
            m_instance = std::make_unique<qrx::SingleInstance>(AppTitle());
            switch (m_instance->acquire()) {
            case qrx::SingleInstance::Result::Acquired:
                break;
            case qrx::SingleInstance::Result::HeldElsewhere:
                ShowInfoMessage(QStringLiteral("软件已启动，不能重复启动！"));
                return Outcome::SecondInstance;
            case qrx::SingleInstance::Result::Failed:
                // Without the lock a second instance could print the same bills: stop, saying why.
                ShowInfoMessage(m_instance->failureReason());
                return Outcome::InstanceLockFailed;
            }
        }

        const struct {
            const char* name;
            const char* message;
        } databases[] = {{"cltconcfg", "客户端连接配置文件丢失！"},
                         {"cltgridcfg", "客户端表格配置文件丢失！"},
                         {"cltprintcfg", "客户端打印配置文件丢失！"}};
        for (const auto& db : databases) {
            const QString base = Program.AppDir.get() + QLatin1Char('/') + QString::fromLatin1(db.name);
            if (!QFileInfo::exists(base + QStringLiteral(".mdb")) && !QFileInfo::exists(base + QStringLiteral(".db"))) {
                ShowInfoMessage(QString::fromUtf8(db.message));
                return Outcome::MissingDatabase;
            }
        }

        SyncContextMenuEntry(DesktopMenuSetting());
        removeLeftoverUpdater();

        try {
            m_dataModule = std::make_unique<TClt_DM1>();
            Clt_DM1 = m_dataModule.get();
        } catch (...) {
            ShowInfoMessage(QStringLiteral("系统启动失败！详细信息：") +
                            qrx::exceptionMessage(std::current_exception()));
            return Outcome::DataModuleFailed;
        }

        LoadPrintChannels();
        LoadServerConfig();

        if (Server.SrvVer > 0)
            Server.ServerConfigured = true;
        else if (!m_windows.showConnectionDialog())
            return Outcome::NoServer;
        m_windows.createMainWindow();
        return Outcome::MainWindow;
    } catch (...) {
        Messages().error(qrx::exceptionMessage(std::current_exception()));
        return Outcome::Failed;
    }
}
