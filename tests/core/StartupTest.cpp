#include "core/Startup.h"
#include "CountedStartupWindows.h"
#include "RecordingMessages.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/shared/Messages.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using qrx::test::RecordingMessages;
using qrx::test::TestFolder;

namespace {

class StartupTest : public ::testing::Test {
protected:
    RecordingMessages messages;
};

QStringList folderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void configureServer(const TestFolder& folder, const QString& version) {
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral("insert into srvcfg (srvver,srvflag,srvname,srvport,srvpwd,srvcloudcode,srv_version,"
                              "srv_sys_dbver,srv_act_dbver) values (%1,0,'10.0.0.7',6013,'pw','cc',5,6,7)")
                   .arg(version));
}

} // namespace

TEST(NewUniqueId, HasTheFixedShape) {
    const QString id = NewUniqueId();
    ASSERT_EQ(id.size(), 38);
    EXPECT_EQ(id[8], QLatin1Char('_'));
    EXPECT_EQ(id[18], QLatin1Char('_'));
    EXPECT_NE(id, NewUniqueId());
}

TEST_F(StartupTest, EachMissingDatabaseGivesItsMessageAndWritesNothing) {
    const struct {
        const char* missing;
        const char* message;
    } cases[] = {{"cltconcfg.db", "客户端连接配置文件丢失！"},
                 {"cltgridcfg.db", "客户端表格配置文件丢失！"},
                 {"cltprintcfg.db", "客户端打印配置文件丢失！"}};
    for (const auto& c : cases) {
        TestFolder folder;
        QFile::remove(folder.file(QString::fromLatin1(c.missing)));
        const QStringList before = folderEntries(folder.path());
        messages.infos.clear();
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        EXPECT_EQ(startup.run(), Startup::Outcome::MissingDatabase) << c.missing;
        EXPECT_EQ(messages.infos, QStringList(QString::fromUtf8(c.message)));
        EXPECT_EQ(folderEntries(folder.path()), before) << c.missing;
    }
}

TEST_F(StartupTest, MdbNameSatisfiesTheTestButIsNeverOpened) {
    TestFolder folder;
    configureServer(folder, QStringLiteral("1.3"));
    QFile::rename(folder.file(QStringLiteral("cltprintcfg.db")), folder.file(QStringLiteral("cltprintcfg.mdb")));
    CountedStartupWindows startupWindows;
    Startup startup(startupWindows);
    EXPECT_EQ(startup.run(), Startup::Outcome::MainWindow);
    EXPECT_FALSE(dataModule().Con_Print.connected());
}

TEST_F(StartupTest, SecondInstanceRefusedUnlessMoreSoft) {
    for (const int moreSoft : {0, 1}) {
        TestFolder folder;
        configureServer(folder, QStringLiteral("1.3"));
        folder.write(QStringLiteral("config.ini"), QStringLiteral("[Other]\r\nMoreSoft=%1\r\n").arg(moreSoft).toUtf8());
        CountedStartupWindows firstWindows;
        Startup first(firstWindows);
        ASSERT_EQ(first.run(), Startup::Outcome::MainWindow);
        messages.infos.clear();
        CountedStartupWindows secondWindows;
        Startup second(secondWindows);
        if (moreSoft == 0) {
            EXPECT_EQ(second.run(), Startup::Outcome::SecondInstance);
            EXPECT_EQ(messages.infos, QStringList(QStringLiteral("软件已启动，不能重复启动！")));
        } else {
            EXPECT_EQ(second.run(), Startup::Outcome::MainWindow);
            EXPECT_TRUE(messages.infos.isEmpty());
        }
    }
}

TEST_F(StartupTest, ContextMenuEntryFollowsCreateRightMenu) {
    TestFolder folder;
    configureServer(folder, QStringLiteral("1.3"));
    const QString shellKey = QStringLiteral("Directory\\Background\\shell\\qrxsoft_clt_n_1.3");
    const QString handlerKey = QStringLiteral("Directory\\Background\\shellex\\ContextMenuHandlers\\qrxsoft_clt_n_1.3");
    const qrx::Registry reg(qrx::RegistryRoot::ClassesRoot);
    const struct {
        int setting;
        bool before;
        bool after;
    } cases[] = {{1, false, true}, {2, true, true}, {0, true, false}, {2, false, false}, {1, false, true}};
    for (const auto& c : cases) {
        ASSERT_EQ(reg.keyExists(shellKey), c.before) << c.setting;
        folder.write(QStringLiteral("config.ini"),
                     QStringLiteral("[Other]\r\nMoreSoft=1\r\ncreaterightmenu=%1\r\n").arg(c.setting).toUtf8());
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        ASSERT_EQ(startup.run(), Startup::Outcome::MainWindow);
        EXPECT_EQ(reg.keyExists(shellKey), c.after) << c.setting;
        EXPECT_EQ(reg.keyExists(handlerKey), c.after) << c.setting;
    }
    qrx::Registry entry(qrx::RegistryRoot::ClassesRoot);
    ASSERT_TRUE(entry.openKey(shellKey, false));
    EXPECT_EQ(entry.readString(QString()).value_or(QString()), QStringLiteral("Quorix打印助理1.3"));
    EXPECT_TRUE(entry.readString(QStringLiteral("icon")).value_or(QString()).endsWith(QStringLiteral("/clt_logo.ico")));
    ASSERT_TRUE(entry.openKey(shellKey + QStringLiteral("\\command"), false));
    EXPECT_EQ(entry.readString(QString()).value_or(QString()), QCoreApplication::applicationFilePath());
}

TEST_F(StartupTest, LeftoverUpdaterIsRemoved) {
    TestFolder folder;
    configureServer(folder, QStringLiteral("1.3"));
    folder.write(QStringLiteral("QrxUpgrader.exe"), "old");
    CountedStartupWindows startupWindows;
    Startup startup(startupWindows);
    ASSERT_EQ(startup.run(), Startup::Outcome::MainWindow);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("QrxUpgrader.exe"))));
    EXPECT_TRUE(dataModule().Con_Print.connected());
}

TEST_F(StartupTest, EmptyServerTableOpensTheConnectionDialog) {
    TestFolder folder;
    for (const bool connects : {false, true}) {
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        startupWindows.connectionDialog = [&] { return connects; };
        folder.write(QStringLiteral("config.ini"), "[Other]\r\nMoreSoft=1\r\n");
        EXPECT_EQ(startup.run(), connects ? Startup::Outcome::MainWindow : Startup::Outcome::NoServer);
        EXPECT_EQ(startupWindows.dialogs, 1);
        EXPECT_EQ(startupWindows.mainWindows, connects ? 1 : 0);
        EXPECT_EQ(Server.SrvName.get(), QString()); // an empty table reads as empty texts
    }
}

TEST_F(StartupTest, StoredServerBuildsTheBaseAddressWithOneDecimal) {
    const struct {
        const char* stored;
        const char* url;
    } cases[] = {{"1.25", "http://10.0.0.7:6013/QRXSrv/1.3/TServerMethods1/"},
                 {"2", "http://10.0.0.7:6013/QRXSrv/2.0/TServerMethods1/"},
                 {"1.249", "http://10.0.0.7:6013/QRXSrv/1.2/TServerMethods1/"}};
    for (const auto& c : cases) {
        TestFolder folder;
        configureServer(folder, QString::fromLatin1(c.stored));
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        ASSERT_EQ(startup.run(), Startup::Outcome::MainWindow);
        EXPECT_EQ(Server.SrvBaseUrl.get(), QString::fromLatin1(c.url));
        EXPECT_EQ(startupWindows.dialogs, 0);
        EXPECT_EQ(Clt_DM1->CloudCode.get(), QStringLiteral("cc"));
        EXPECT_EQ(Server.SrvActDbVer.load(), 7);
    }
}

TEST_F(StartupTest, ChannelsAreLoadedInAccountAndChannelOrder) {
    TestFolder folder;
    configureServer(folder, QStringLiteral("1.3"));
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral(
                   "insert into printwaycfg values (1,2,'乙',5,'B',0,1),(2,1,'甲',9,'C',0,1),(3,1,'甲',4,'A',0,1)"));
    CountedStartupWindows startupWindows;
    Startup startup(startupWindows);
    ASSERT_EQ(startup.run(), Startup::Outcome::MainWindow);
    EXPECT_EQ(Service.ChannelIds.get(), (std::vector<int>{4, 9, 5}));
    EXPECT_EQ(Service.ChannelActIds.get(), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(Service.ChannelNames.get(),
              (std::vector<QString>{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
}

TEST_F(StartupTest, BadSettingsGiveAClearMessageNotACrash) {
    {
        TestFolder folder; // a settings database that is no SQLite file
        folder.write(QStringLiteral("cltconcfg.db"), "this is not a database");
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        EXPECT_EQ(startup.run(), Startup::Outcome::Failed);
        ASSERT_EQ(messages.errors.size(), 1);
        EXPECT_FALSE(messages.errors.first().isEmpty());
        EXPECT_FALSE(folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog"))).isEmpty());
    }
    {
        TestFolder folder; // a config.ini that cannot be read runs on the defaults
        configureServer(folder, QStringLiteral("1.3"));
        QDir().mkpath(folder.file(QStringLiteral("config.ini")));
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        EXPECT_EQ(startup.run(), Startup::Outcome::MainWindow);
    }
}

TEST_F(StartupTest, OlderServerTableWithoutTheCloudCodeColumnStarts) {
    TestFolder folder;
    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("alter table srvcfg drop column srvcloudcode"));
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral("insert into srvcfg (srvver,srvflag,srvname,srvport,srvpwd,srv_version,srv_sys_dbver,"
                              "srv_act_dbver) values (1.3,0,'10.0.0.7',6013,'pw',5,6,7)"));
    CountedStartupWindows startupWindows;
    Startup startup(startupWindows);
    ASSERT_EQ(startup.run(), Startup::Outcome::MainWindow) << qPrintable(messages.errors.join(QLatin1Char('\n')));
    EXPECT_EQ(Clt_DM1->CloudCode.get(), QString()); // the connection job adds the column later
    EXPECT_EQ(Server.SrvBaseUrl.get(), QStringLiteral("http://10.0.0.7:6013/QRXSrv/1.3/TServerMethods1/"));
}

TEST_F(StartupTest, ALockThatCannotBeMadeGivesItsReasonNotTheSecondInstanceText) {
    TestFolder folder;
    configureServer(folder, QStringLiteral("1.3"));
    resetAppState();
    const QString lockPath = qrx::SingleInstance::lockPath(AppTitle());
    ASSERT_TRUE(QDir().mkpath(lockPath)); // a folder where the lock file should be
    CountedStartupWindows startupWindows;
    Startup startup(startupWindows);
    EXPECT_EQ(startup.run(), Startup::Outcome::InstanceLockFailed);
    ASSERT_EQ(messages.infos.size(), 1);
    EXPECT_NE(messages.infos.first(), QStringLiteral("软件已启动，不能重复启动！"));
    EXPECT_TRUE(messages.infos.first().startsWith(QStringLiteral("无法创建单实例锁文件")))
        << qPrintable(messages.infos.first());
    EXPECT_TRUE(messages.infos.first().contains(lockPath));
}

TEST_F(StartupTest, ADamagedPrintStyleDatabaseIsNoticedAtStart) {
    TestFolder folder;
    configureServer(folder, QStringLiteral("1.3"));
    folder.write(QStringLiteral("cltprintcfg.db"), QByteArray(4096, 'x'));
    CountedStartupWindows startupWindows;
    Startup startup(startupWindows);
    EXPECT_EQ(startup.run(), Startup::Outcome::DataModuleFailed);
    ASSERT_EQ(messages.infos.size(), 1);
    const QString text = messages.infos.first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("系统启动失败！详细信息：打印配置文件已损坏"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("cltprintcfg.db"))) << qPrintable(text);
}

// A settings file whose channel table is a view without end: the local query is bounded and the error log says
// so; the start-up ends with its message instead of never starting.
TEST_F(StartupTest, AChannelTableThatNeverEndsStopsTheStartWithAClearMessage) {
    const struct {
        const char* what;
        const char* view;
    } cases[] = {
        {"rows without end", "with recursive r(n) as (select 1 union all select n + 1 from r) "
                             "select n as printwaycfgid, 1 as actid, 'x' as actname, n as printwayid, 'y' as "
                             "printwayname, 0 as defaultflag, "
                             "1 as useflag from r"},
        {"sorted rows without end (a temporary file that grows)",
         "with recursive r(n) as (select 1 union all select n + 1 from r) "
         "select n as printwaycfgid, 1 as actid, hex(randomblob(64)) as actname, n as printwayid, 'y' as printwayname, "
         "0 as defaultflag, 1 as useflag from r order by actname"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.errors.clear();
        TestFolder folder;
        configureServer(folder, QStringLiteral("1.3"));
        folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("drop table printwaycfg"));
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("create view printwaycfg as ") + QLatin1String(c.view));
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        EXPECT_EQ(startup.run(), Startup::Outcome::Failed);
        EXPECT_EQ(messages.errors.size(), 1); // the channel table stays closed
        const QByteArray log = folder.read(TestFolder::todayLog(QStringLiteral("ErrorLog")));
        const QString text(reinterpret_cast<const QChar*>(log.constData()), log.size() / 2);
        EXPECT_TRUE(text.contains(QStringLiteral("本地查询超出限制"))) << text.toStdString();
    }
}
