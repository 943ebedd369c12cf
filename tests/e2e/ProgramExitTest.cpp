// The real program (qrxclt) on a desktop under Xvfb with a window manager, with and without a notification-area
// host, against the reference server: 系统 → 退出系统 → 是 must end the process, and an updater downloaded in the
// run must start only once the process has ended.
#include "CaptureQueue.h"
#include "DesktopSession.h"
#include "ServerProcess.h"
#include "TestFolder.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using qrx::test::DesktopSession;
using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

constexpr int kEndBoundMs = 10000; // the stop answers within a poll pass; the rest is teardown

const QString kMainTitle = QStringLiteral("Quorix打印助理");

QString programPath() {
    return qEnvironmentVariable("QRX_PROGRAM_DIR") + QStringLiteral("/qrxclt");
}

// The vendor's web site of the program is not reachable here: the program's HTTP client goes through this proxy
// (http_proxy), which hands every request to the reference server's own copy of the vendor files.
class VendorProxy {
public:
    explicit VendorProxy(quint16 serverPort) : m_target("127.0.0.1", serverPort) {
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // A proxy request names the whole address: keep only the path.
            std::string path = req.path;
            if (const auto scheme = path.find("://"); scheme != std::string::npos)
                path = path.substr(std::min(path.size(), path.find('/', scheme + 3)));
            if (auto answer = m_target.Get(path)) {
                res.status = answer->status;
                res.set_content(answer->body, answer->get_header_value("Content-Type"));
            } else {
                res.status = 502;
            }
            return httplib::Server::HandlerResponse::Handled;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~VendorProxy() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    httplib::Client m_target;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

class ProgramExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DesktopSession::xvfbInstalled())
            GTEST_SKIP() << "Xvfb is not installed (package xvfb, see scripts/install-deps): the real program "
                            "cannot be shown on a desktop here";
        ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << programPath().toStdString();
    }

    // The reference server and a program folder whose one channel has no bills, so nothing opens a window.
    void prepare(const QStringList& serverArguments = {}) {
        server = std::make_unique<ServerProcess>(serverArguments);
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        folder.write(QStringLiteral("config.ini"), "[Other]\r\nPrintPreview=0\r\n");
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into srvcfg (srvver,srvflag,srvname,srvport) values (5.0,0,'127.0.0.1',%1)")
                       .arg(server->port()));
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into printwaycfg values (1,1,'演示账套',99,'空通道',0,1)"));
    }

    QString printLog() const {
        const QByteArray b = folder.read(TestFolder::todayLog(QStringLiteral("PrintLog")));
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }

    // Starts the program and waits for its main window and its running print service.
    void startClient(const DesktopSession& desktop, const QProcessEnvironment& extra = {}) {
        client = std::make_unique<QProcess>();
        QProcessEnvironment env = desktop.environment();
        env.insert(extra);
        client->setProcessEnvironment(env);
        client->setProcessChannelMode(QProcess::ForwardedChannels);
        client->start(programPath(), {});
        ASSERT_TRUE(client->waitForStarted(20000)) << client->errorString().toStdString();
        const int started = int(printLog().count(QStringLiteral("启动服务！")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window(desktop, false).isEmpty(); }, 60000)) << "no main window";
        ASSERT_TRUE(QTest::qWaitFor([&] { return printLog().count(QStringLiteral("启动服务！")) > started; }, 60000))
            << "the print service did not start";
    }

    // The main window and the tray icon carry the same title; the icon is the small one.
    QString window(const DesktopSession& desktop, bool trayIcon) const {
        for (const QString& w : desktop.windows(client->processId(), kMainTitle))
            if ((desktop.size(w).width() <= 64) == trayIcon)
                return w;
        return {};
    }

    // Keys go to the focused window, as an operator's do.
    void keys(const DesktopSession& desktop, const QString& window, const QStringList& sequence) const {
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        for (const QString& key : sequence) {
            desktop.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
            QTest::qWait(300); // menus open and move their selection on the next event pass
        }
    }
    void click(const DesktopSession& desktop, const QString& window, int x, int y, int button = 1) const {
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                         QString::number(y), QStringLiteral("click"), QString::number(button)});
    }

    enum class Way { MainMenu, ToolButton, TrayMenu };

    // One of the three exit commands, then 是 in the real question box.
    void chooseExit(const DesktopSession& desktop, Way way) {
        const qint64 pid = client->processId();
        if (way == Way::TrayMenu) {
            // From the notification area, the window hidden there first (Alt+F4 hides it).
            keys(desktop, window(desktop, false), {QStringLiteral("alt+F4")});
            ASSERT_TRUE(QTest::qWaitFor([&] { return window(desktop, false).isEmpty(); }, 5000))
                << "Alt+F4 did not hide the window";
        }
        QString question;
        for (int attempt = 0; attempt < 3 && question.isEmpty(); ++attempt) {
            switch (way) {
            case Way::MainMenu: // 系统 → 退出系统, the menu's last item: Up wraps to it
                keys(desktop, window(desktop, false),
                     {QStringLiteral("alt+s"), QStringLiteral("Up"), QStringLiteral("Return")});
                break;
            case Way::ToolButton: // "退出", the seventh button of the tool bar below the menu bar
                desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window(desktop, false)});
                click(desktop, window(desktop, false), 665, 60);
                break;
            case Way::TrayMenu: // 显示窗口, 退出系统
                click(desktop, window(desktop, true), 11, 11, 3);
                QTest::qWait(300);
                desktop.xdotool({QStringLiteral("key"), QStringLiteral("Up")});
                QTest::qWait(300);
                desktop.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                break;
            }
            (void)QTest::qWaitFor(
                [&] { return !(question = desktop.windows(pid, QStringLiteral("询问")).value(0)).isEmpty(); }, 5000);
        }
        ASSERT_FALSE(question.isEmpty()) << "the exit question did not appear";
        keys(desktop, question, {QStringLiteral("alt+y")});
    }

    // True when the program ended within the time.
    bool ended(int ms) { return client->state() == QProcess::NotRunning || client->waitForFinished(ms); }

    TestFolder folder;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<QProcess> client;
};

} // namespace

TEST_F(ProgramExitTest, ExitEndsTheProcessEveryTime) {
    prepare();
    const struct {
        DesktopSession::Tray tray;
        std::vector<Way> ways; // one run each, in one desktop session
    } sessions[] = {
        // Whether a refused close stops the end depends on the order Qt finds its windows in, which changes from
        // run to run: hence several runs.
        {DesktopSession::Tray::Host,
         {Way::MainMenu, Way::ToolButton, Way::TrayMenu, Way::MainMenu, Way::ToolButton, Way::TrayMenu}},
        {DesktopSession::Tray::None, {Way::MainMenu, Way::ToolButton}},
    };
    for (const auto& session : sessions) {
        DesktopSession desktop(session.tray);
        ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
        for (std::size_t run = 0; run < session.ways.size(); ++run) {
            SCOPED_TRACE(testing::Message()
                         << (session.tray == DesktopSession::Tray::Host ? "tray host" : "no tray host") << ", run "
                         << run);
            startClient(desktop);
            if (session.tray == DesktopSession::Tray::Host) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !window(desktop, true).isEmpty(); }, 10000))
                    << "the tray host shows no icon of the program";
            }
            const int stops = int(printLog().count(QStringLiteral("停止服务！")));
            chooseExit(desktop, session.ways[run]);
            QElapsedTimer sinceYes;
            sinceYes.start();
            const bool gone = ended(kEndBoundMs);
            const qint64 waited = sinceYes.elapsed();
            if (!gone) {
                client->kill();
                client->waitForFinished(5000);
            }
            EXPECT_GT(printLog().count(QStringLiteral("停止服务！")), stops) << "the service was not stopped";
            ASSERT_TRUE(gone) << "the program still runs " << waited << " ms after 是";
        }
    }
}

TEST_F(ProgramExitTest, DownloadedUpdaterStartsOnlyAfterTheProgramEnded) {
    // The "updater" notes whether the program that started it still runs (a zombie, or one being reaped, has ended; one
    // read of its status, as it may go between two).
    QTemporaryDir updateDir;
    QFile updater(updateDir.filePath(QStringLiteral("cltupdate.exe")));
    ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
    updater.write("#!/bin/sh\n"
                  "pid=$(cat \"$QRX_APPDIR/client.pid\")\n"
                  "state=ended\n"
                  "case \"$(cat /proc/$pid/stat 2>/dev/null)\" in ''|*') Z '*|*') X '*) ;; *) state=running ;; esac\n"
                  "echo $state >> \"$QRX_APPDIR/updater.log\"\n");
    updater.close();
    prepare({QStringLiteral("--update-dir"), updateDir.path()});
    VendorProxy proxy(server->port());
    ASSERT_GT(proxy.port(), 0);

    DesktopSession desktop(DesktopSession::Tray::Host);
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    QProcessEnvironment viaProxy;
    viaProxy.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
    viaProxy.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    startClient(desktop, viaProxy);
    folder.write(QStringLiteral("client.pid"), QByteArray::number(client->processId()));

    // "在线升级" is refused while the service runs: stop it with its tool button, the first of the tool bar.
    const QString mainWindow = window(desktop, false);
    desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow});
    click(desktop, mainWindow, 45, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return printLog().contains(QStringLiteral("停止服务！")); }, 20000))
        << "the service did not stop";

    // 帮助 → 在线升级, then 立即升级 once the check has found the new version; the download ends the program.
    QString dialog;
    for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
        keys(desktop, mainWindow, {QStringLiteral("alt+h"), QStringLiteral("Return")});
        (void)QTest::qWaitFor(
            [&] {
                return !(dialog = desktop.windows(client->processId(), QStringLiteral("在线升级")).value(0)).isEmpty();
            },
            5000);
    }
    ASSERT_FALSE(dialog.isEmpty()) << "the update dialog did not open";
    const QDeadlineTimer deadline(60000);
    while (client->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        keys(desktop, dialog, {QStringLiteral("alt+u")});
        client->waitForFinished(2000);
    }
    const bool gone = client->state() == QProcess::NotRunning;
    if (!gone) {
        client->kill();
        client->waitForFinished(5000);
    }
    ASSERT_TRUE(gone) << "the program did not end after the download";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(folder.file(QStringLiteral("updater.log"))); }, 10000))
        << "the updater was not started";
    QTest::qWait(1000); // a second start would show here
    EXPECT_EQ(folder.read(QStringLiteral("updater.log")), QByteArray("ended\n"));
}

// SIGKILL or SIGTERM (what a logout or a shutdown sends) while the report of a printed bill is under way (the server
// holds "PR_Update/"): the program started again does not print the bill a second time. SIGTERM ends the program
// through its orderly exit.
TEST_F(ProgramExitTest, AKillWhileTheReportIsUnderWayDoesNotPrintTheBillAgain) {
    qrx::test::CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    prepare();
    // Channel 4 alone, printing through style 3 on the test's own queue.
    QFile source(qEnvironmentVariable("QRX_SOURCE_DIR") + QStringLiteral("/data/demo/templates/sales_a4.fr3"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    text.replace("<TfrxReport ", QByteArray("<TfrxReport PrintOptions.Printer=\"" + queue.name().toUtf8() + "\" "));
    folder.write(QStringLiteral("Print/own_a4.fr3"), text);
    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("delete from printwaycfg"));
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral("insert into printwaycfg values (3,1,'演示账套',4,'测试通道',0,1)"));
    folder.sql(
        QStringLiteral("cltprintcfg.db"),
        QStringLiteral("insert into printcfg (RecID,stylename,DefaultName,MydefineName,PrintFile,flag1,flag2,qty) "
                       "values (3,'自有打印机销售单','销售单','端到端销售单','own_a4.fr3',0,0,2)"));
    httplib::Client admin("127.0.0.1", server->port());
    const auto jobsOf = [&](const QString& code) {
        int n = 0;
        for (const auto& job : queue.jobs())
            n += qrx::test::CaptureQueue::text(job).contains(code) ? 1 : 0;
        return n;
    };
    const auto reportCount = [&](const QString& code) {
        const auto answer = admin.Get("/admin/printed");
        const QJsonArray rows =
            answer ? QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).array() : QJsonArray();
        for (const QJsonValue& v : rows)
            if (v.toObject().value(QStringLiteral("billcode")).toString() == code)
                return v.toObject().value(QStringLiteral("reportcount")).toInt();
        return 0;
    };
    QProcessEnvironment env;
    env.insert(QStringLiteral("PRINTER"), queue.name());

    DesktopSession desktop(DesktopSession::Tray::Host);
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    const struct {
        int signal;
        const char* name;
    } kills[] = {{SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}};
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.name);
        const QString code =
            QStringLiteral("KILL-%1-%2").arg(QString::fromLatin1(kill.name)).arg(QDateTime::currentMSecsSinceEpoch());
        // The report is held and then refused, so the bill stays queued on the server.
        admin.Post("/admin/fault", R"({"method":"PR_Update","delayMs":6000,"fail":true,"times":1})",
                   "application/json");
        admin.Post("/admin/enqueue",
                   QJsonDocument(QJsonObject{{QStringLiteral("accountid"), 1},
                                             {QStringLiteral("printwayid"), 4},
                                             {QStringLiteral("styleid"), 3},
                                             {QStringLiteral("billcode"), code}})
                       .toJson()
                       .toStdString(),
                   "application/json");
        const int stops = int(printLog().count(QStringLiteral("停止服务！")));
        startClient(desktop, env);
        // CUPS took the job; the report is under way, held by the server.
        ASSERT_TRUE(QTest::qWaitFor([&] { return jobsOf(code) == 1; }, 60000)) << "the bill was not printed";
        ASSERT_EQ(reportCount(code), 0);
        ::kill(pid_t(client->processId()), kill.signal);
        const bool gone = ended(30000);
        if (!gone) {
            client->kill();
            client->waitForFinished(5000);
        }
        ASSERT_TRUE(gone) << "the program did not end";
        if (kill.signal == SIGTERM) {
            EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(client->exitCode(), 0);
            EXPECT_GT(printLog().count(QStringLiteral("停止服务！")), stops) << "no orderly exit";
        }
        ASSERT_EQ(reportCount(code), 0) << "the held report went through after all";

        startClient(desktop, env);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reportCount(code) == 1; }, 60000)) << "the bill was not reported";
        QTest::qWait(8000); // two more turns of the channel
        EXPECT_EQ(jobsOf(code), 1) << "printed again after the restart";
        EXPECT_EQ(reportCount(code), 1);
        client->terminate(); // SIGTERM: the orderly exit
        if (!ended(30000)) {
            client->kill();
            client->waitForFinished(5000);
        }
    }
}
