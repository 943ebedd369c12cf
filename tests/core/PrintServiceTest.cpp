#include "core/PrintService.h"
#include "LoopbackServer.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/BillPrinter.h"
#include "core/LocalSettings.h"
#include "core/PrintJournal.h"
#include "core/ServerConnector.h"
#include "core/TClt_DM1.h"
#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "server/FdJsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

using qrx::test::LoopbackServer;
using qrx::test::TestFolder;

namespace {

// Counted time: every sleep advances it, so the 3, 15 and 60 second rules pass in milliseconds.
class FakeClock final : public qrx::Clock {
public:
    qint64 tickMs() override { return m_ms; }
    void sleepMs(int ms) override {
        m_ms += ms;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    std::atomic<qint64> m_ms{10'000'000};
};

struct Bill {
    int id = 1;
    int copies = 1;
    int style = 5;
    QString code = QStringLiteral("XS-1");
};

// A back-office server on 127.0.0.1 answering the two queries of the poll.
class PollServer {
public:
    PollServer() {
        server.setHandler([this](const LoopbackServer::Request& r) { return answer(r); });
    }
    QString baseUrl() const { return server.url("/QRXSrv/1.3/TServerMethods1/"); }

    std::mutex mutex;
    QString picFlag = QStringLiteral("1");
    std::map<int, std::vector<Bill>> bills;              // by channel
    std::vector<std::pair<qint64, QString>> billQueries; // counted time and condition
    FakeClock* clock = nullptr;
    LoopbackServer server;

private:
    LoopbackServer::Answer answer(const LoopbackServer::Request& r) {
        const QJsonObject req = QJsonDocument::fromJson(r.body).object();
        const QString table = req.value(QStringLiteral("tablename")).toString();
        qrx::MemTable t;
        std::lock_guard lock(mutex);
        if (table == QStringLiteral("xt_accountset a")) {
            t.open({{QStringLiteral("cfgkey"), qrx::FieldType::String},
                    {QStringLiteral("cfgvalues"), qrx::FieldType::String}},
                   {{QStringLiteral("printpicflag"), picFlag}});
        } else {
            const QString condition = req.value(QStringLiteral("condition")).toString();
            billQueries.emplace_back(clock ? clock->tickMs() : 0, condition);
            const int channel = condition.section(QLatin1Char('='), 1).toInt();
            std::vector<FieldDef> fields;
            for (const char* name : {"by_id", "by_printopid", "by_printcnt", "by_printstyleid"})
                fields.push_back({QString::fromLatin1(name), qrx::FieldType::Integer});
            for (const char* name : {"by_billtype", "billcode", "r_startdate", "r_enddate", "r_condition1",
                                     "r_condition2", "r_condition3", "r_printdate", "r_printdepartment"})
                fields.push_back({QString::fromLatin1(name), qrx::FieldType::String});
            std::vector<qrx::MemTable::Row> rows;
            const auto& queue = bills[channel];
            if (!queue.empty()) {
                const Bill& b = queue.front();
                rows.push_back({qint64(b.id), qint64(8), qint64(b.copies), qint64(b.style), QStringLiteral("销售单"),
                                b.code, QString(), QString(), QStringLiteral("by_id=%1").arg(b.id), QString(),
                                QString(), QString(), QString()});
            }
            t.open(fields, rows);
        }
        const QByteArray content = qrx::EncodeBase64(qrx::WriteFdJson(t, table));
        return {200, R"({"result":[{"datacontent":")" + content + R"(","datapage":"1","datacount":"1"}]})"};
    }
    using FieldDef = qrx::FieldDef;
};

// Records what the service shows; printing a bill takes it off the server's queue.
class RecordingUi final : public ServiceUi {
public:
    explicit RecordingUi(PollServer& server) : m_server(server) {}
    void AddRunLog(RunLogKind kind, const QString& message) override {
        std::lock_guard lock(m_mutex);
        log.emplace_back(int(kind), message);
    }
    void ShowStatusBar() override {}
    void ShowServiceState() override {}
    void ShowRunningStatus(const QString&) override {}
    void ShowInfoMessage(const QString& text) override {
        std::lock_guard lock(m_mutex);
        messages << text;
    }
    void ShowWaitOverlay(bool show, const QString& text) override {
        std::lock_guard lock(m_mutex);
        overlays << (show ? text : QStringLiteral("-"));
    }
    // Prints as the window does: it leaves the service's state to the loop.
    void PrintBill() override {
        {
            std::lock_guard lock(m_mutex);
            calledAt.push_back(clock ? clock->tickMs() : 0);
        }
        if (duringPrint)
            duringPrint();
        if (skipPrint)
            return; // the window is gone
        if (failPrint)
            throw qrx::Error(QStringLiteral("打印机不可用"));
        {
            std::lock_guard lock(m_mutex);
            printed.emplace_back(Current.CurBillId.load(), Current.CurPrintCopies.load());
        }
        {
            std::lock_guard lock(m_server.mutex);
            for (auto& [channel, queue] : m_server.bills)
                if (!queue.empty() && queue.front().id == Current.CurBillId)
                    queue.erase(queue.begin());
        }
    }
    std::vector<std::pair<int, QString>> logged() {
        std::lock_guard lock(m_mutex);
        return log;
    }
    int count(const QString& message) {
        int n = 0;
        for (const auto& [kind, text] : logged())
            n += text.startsWith(message) ? 1 : 0;
        return n;
    }
    std::vector<std::pair<int, int>> printedBills() {
        std::lock_guard lock(m_mutex);
        return printed;
    }
    std::vector<qint64> printCalls() {
        std::lock_guard lock(m_mutex);
        return calledAt;
    }
    std::atomic<bool> failPrint{false};
    std::atomic<bool> skipPrint{false};
    std::function<void()> duringPrint; // runs in PrintBill, as the operator's clicks may while a bill prints
    FakeClock* clock = nullptr;
    QStringList overlays;
    QStringList messages;

private:
    PollServer& m_server;
    std::mutex m_mutex;
    std::vector<std::pair<int, QString>> log;
    std::vector<std::pair<int, int>> printed;
    std::vector<qint64> calledAt; // counted time of every PrintBill
};

class PrintServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        qrx::Clock::install(&clock);
        server.clock = &clock;
        ui.clock = &clock;
        resetAppState();
        Program.AppDir = folder.path();
        Pools.PoolConCfg = QStringLiteral("svc_Pool_Clt_ConCfg_1.3");
        Pools.PoolGridCfg = QStringLiteral("svc_Pool_Clt_GridCfg_1.3");
        Pools.PoolPrintCfg = QStringLiteral("svc_Pool_Clt_PrintCfg_1.3");
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into srvcfg (srvver,srvflag,srvname,srvport) values (1.3,0,'127.0.0.1',%1)")
                       .arg(server.server.port()));
        dm = std::make_unique<TClt_DM1>();
        Clt_DM1 = dm.get();
        sysSetClient.setResponseTimeout(5000);
        masterClient.setResponseTimeout(5000);
        service = std::make_unique<PrintService>(ui, PrintService::Clients{sysSetClient, sysSet, masterClient, master});
    }
    void TearDown() override {
        stop();
        service.reset();
        qrx::Clock::install(nullptr);
    }
    void channels(const QString& values) {
        folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("insert into printwaycfg values ") + values);
    }
    void start() {
        service->RequestStart();
        service->StartStopService();
        ASSERT_TRUE(service->loopRunning());
    }
    void stop() {
        if (!service || !service->loopRunning())
            return;
        service->RequestStop();
        service->StartStopService();
    }
    // Lets the loop run until the counted time has advanced by the given seconds.
    void runFor(int seconds) {
        const qint64 until = clock.tickMs() + seconds * 1000LL;
        while (clock.tickMs() < until)
            clock.sleepMs(5); // time goes on even when no loop runs
    }
    bool waitFor(const std::function<bool()>& done, int countedSeconds = 120) {
        const qint64 until = clock.tickMs() + countedSeconds * 1000LL;
        while (!done() && clock.tickMs() < until)
            clock.sleepMs(1);
        return done();
    }
    // Waits without moving counted time: only the service's own sleeps advance it.
    static bool waitInRealTime(const std::function<bool()>& done) {
        for (int i = 0; i < 60000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    QStringList conditions() {
        std::lock_guard lock(server.mutex);
        QStringList out;
        for (const auto& q : server.billQueries)
            out << q.second;
        return out;
    }

    FakeClock clock;
    TestFolder folder;
    PollServer server;
    RecordingUi ui{server};
    qrx::Http sysSetClient, masterClient;
    qrx::MemTable sysSet, master;
    std::unique_ptr<TClt_DM1> dm;
    std::unique_ptr<PrintService> service;
};

} // namespace

TEST_F(PrintServiceTest, NoChannelMakesNoRequest) {
    start();
    runFor(20);
    EXPECT_EQ(Current.CurChannelName.get(), QStringLiteral("请设置打印通道"));
    EXPECT_TRUE(server.server.requests().empty());
    EXPECT_EQ(ui.count(QStringLiteral("启动服务！")), 1);
}

TEST_F(PrintServiceTest, RoundRobinWithAnEmptySlotAfterTheLastChannel) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1),(2,1,'甲',12,'B',0,1),(3,2,'乙',13,'C',0,1)"));
    start();
    // Only the loop's own sleeps move counted time here, so the slots fall on exact second counts whatever the
    // load of the machine.
    ASSERT_TRUE(waitInRealTime([&] { return conditions().size() >= 5; }));
    std::vector<qint64> seconds;
    {
        std::lock_guard lock(server.mutex);
        const auto& q = server.billQueries;
        for (size_t i = 1; i < 5; ++i)
            seconds.push_back(q[i].first / 1000 - q[i - 1].first / 1000);
    }
    stop();
    EXPECT_EQ(conditions().mid(0, 5),
              QStringList({QStringLiteral("a.by_printwayid=11"), QStringLiteral("a.by_printwayid=12"),
                           QStringLiteral("a.by_printwayid=13"), QStringLiteral("a.by_printwayid=11"),
                           QStringLiteral("a.by_printwayid=12")}));
    EXPECT_EQ(seconds, (std::vector<qint64>{3, 3, 6, 3})) << "the slot after the last channel passes without a query";
}

TEST_F(PrintServiceTest, OneChannelIsQueriedEverySecondSlotAndTheFirstPollWaitsThreeSeconds) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    const qint64 started = clock.tickMs();
    start();
    ASSERT_TRUE(waitFor([&] { return conditions().size() >= 2; }));
    std::lock_guard lock(server.mutex);
    EXPECT_GE(server.billQueries[0].first - started, 3000);
    EXPECT_GE(server.billQueries[1].first - server.billQueries[0].first, 5000); // two slots of 3 counted seconds
}

TEST_F(PrintServiceTest, FetchedBillsArePrintedOnceWithAtLeastOneCopy) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    server.bills[11] = {Bill{41, 0}, Bill{42, 3}};
    start();
    ASSERT_TRUE(waitFor([&] { return ui.printedBills().size() >= 2; }));
    EXPECT_EQ(ui.printedBills(), (std::vector<std::pair<int, int>>{{41, 1}, {42, 3}}));
    EXPECT_EQ(Current.CurCondition1.get(), QStringLiteral("by_id=42"));
    EXPECT_EQ(Current.PrintPicFlag.load(), 1);
}

TEST_F(PrintServiceTest, BillWithIdZeroIsDroppedAsEmpty) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    server.bills[11] = {Bill{0, 1}};
    start();
    ASSERT_TRUE(waitFor([&] { return ui.count(QStringLiteral("数据为空！")) >= 1; }));
    EXPECT_TRUE(ui.printedBills().empty());
    EXPECT_TRUE(waitFor([&] { return Service.ServiceState == ServicePhase::Running; }));
}

TEST_F(PrintServiceTest, NonNumericPictureSettingFailsThePollWithoutABillQuery) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    server.picFlag = QStringLiteral("abc");
    start();
    ASSERT_TRUE(waitFor([&] { return ui.count(QStringLiteral("请配置服务器或打印通道！详细信息：")) >= 2; }));
    EXPECT_TRUE(conditions().isEmpty());
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Running);
}

TEST_F(PrintServiceTest, UnreachableServerStaysOutOfTheRunLog) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("update srvcfg set srvport=1"));
    start();
    runFor(30);
    stop();
    for (const auto& [kind, text] : ui.logged())
        EXPECT_TRUE(text == QStringLiteral("启动服务！") || text == QStringLiteral("停止服务！")) << text.toStdString();
    const QByteArray errors = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog")));
    EXPECT_TRUE(QString(reinterpret_cast<const QChar*>(errors.constData()), errors.size() / 2)
                    .contains(QStringLiteral("[n_pc_common_10003]")));
}

TEST_F(PrintServiceTest, StopWhileWaitingEndsTheLoopAndHidesTheOverlay) {
    start();
    runFor(5);
    service->RequestStop();
    service->StartStopService();
    EXPECT_FALSE(service->loopRunning());
    EXPECT_EQ(Service.ServiceStopFlag.load(), StopFlag::LoopEnded);
    EXPECT_EQ(ui.count(QStringLiteral("停止服务！")), 1);
    EXPECT_EQ(ui.overlays.last(), QStringLiteral("-"));
    EXPECT_TRUE(ui.overlays.contains(QStringLiteral("正在停止服务，请稍候......")));
}

TEST_F(PrintServiceTest, SixtySecondRuleResetsToRunningButNeverUndoesAStop) {
    start();
    Service.ServiceState = ServicePhase::BillFetched; // as if a bill had been fetched and never printed
    ASSERT_TRUE(waitFor([&] { return Service.ServiceState == ServicePhase::Running; }, 70));
    EXPECT_EQ(ui.count(QStringLiteral("自动重启服务！")), 0);

    service->RequestStop(); // the state goes to 0 together with the stop request
    runFor(1);
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped);
    service->StartStopService();
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped);
    EXPECT_FALSE(service->loopRunning());
}

TEST_F(PrintServiceTest, AStartWaitsForTheLoopThatHasNotAnsweredItsStop) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    start();
    ASSERT_TRUE(waitFor([&] { return !conditions().isEmpty(); }));
    server.server.hold(); // the next poll hangs in the server
    ASSERT_TRUE(waitFor([&] { return server.server.requests().size() >= 4; }));
    service->RequestStop();
    service->StartStopService(); // gives up after 15 counted seconds
    EXPECT_TRUE(service->loopRunning());
    service->RequestStart();
    std::thread starter([&] { service->StartStopService(); });
    runFor(5);
    server.server.release();
    starter.join();
    EXPECT_TRUE(service->loopRunning());
    EXPECT_TRUE(
        waitFor([&] { return ui.count(QStringLiteral("启动服务！")) == 2; })); // the new loop logs on its own thread
    EXPECT_EQ(ui.count(QStringLiteral("停止服务！")), 1);
}

TEST_F(PrintServiceTest, APrintFailureIsReportedAndTheLoopGoesOn) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    server.bills[11] = {Bill{51, 1}};
    ui.failPrint = true;
    start();
    ASSERT_TRUE(waitFor([&] { return ui.count(QStringLiteral("打印失败！详细信息：打印机不可用")) >= 1; }));
    ui.failPrint = false;
    ASSERT_TRUE(waitFor([&] { return !ui.printedBills().empty(); }));
    EXPECT_EQ(ui.printedBills().front().first, 51);
}

// Whatever PrintBill does (prints, fails, or returns at once because its window is gone), the loop polls again at
// its next slot once PrintBill has returned, not only when the 60-second rule comes round.
TEST_F(PrintServiceTest, AfterABillThePollingResumesAtTheNextSlot) {
    const struct {
        const char* what;
        bool fail;
        bool skip;
    } cases[] = {{"printed", false, false}, {"failed", true, false}, {"window gone", false, true}};
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.failPrint = c.fail;
        ui.skipPrint = c.skip;
        const size_t before = ui.printCalls().size();
        {
            std::lock_guard lock(server.mutex);
            server.bills[11] = {Bill{81, 1}, Bill{82, 1}};
        }
        start();
        ASSERT_TRUE(waitFor([&] { return ui.printCalls().size() >= before + 2; }, 200));
        const std::vector<qint64> calls = ui.printCalls();
        // One channel is queried every second slot of 3 counted seconds.
        EXPECT_LT(calls[before + 1] - calls[before], 15'000);
        stop();
        EXPECT_FALSE(service->loopRunning());
    }
}

// A stop the operator asks for while a bill prints holds: the end of the bill does not set the state back to running.
TEST_F(PrintServiceTest, AStopWhileABillPrintsIsNotUndoneByTheBillsEnd) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    server.bills[11] = {Bill{91, 1}};
    ui.duringPrint = [this] { service->RequestStop(); };
    start();
    ASSERT_TRUE(waitFor([&] { return !service->loopRunning(); }));
    EXPECT_EQ(ui.printedBills(), (std::vector<std::pair<int, int>>{{91, 1}}));
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped);
    EXPECT_EQ(Service.ServiceStopFlag.load(), StopFlag::LoopEnded);
    ui.duringPrint = nullptr;
    service->StartStopService(); // the stop job of the request
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped);
}

TEST(StatusMarker, GrowsToSixAndRestartsOnAForeignGlyph) {
    using enum MarkerMode;
    const struct {
        MarkerMode mode;
        const char* marker;
        const char* next;
    } cases[] = {{Busy, "", "●"},     {Busy, "●●", "●●●"},    {Busy, "●●●●●●", "●"},
                 {Busy, "→", "●"},    {Idle, "●●●", "→"},     {Idle, "→", "→→"},
                 {Stopped, "●", "○"}, {Stopped, "○○", "○○○"}, {MarkerMode(5), "●", "●"}};
    for (const auto& c : cases)
        EXPECT_EQ(PrintService::NextStatusMarker(c.mode, QString::fromUtf8(c.marker)), QString::fromUtf8(c.next))
            << int(c.mode) << " " << c.marker;
}

// The operator clicks stop, start, stop, start while a poll hangs in the server (closing the wait overlay after
// each click): the jobs take the requests in turn, so at no time do two loops run, and every bill queued
// afterwards is printed once.
TEST_F(PrintServiceTest, QuickClicksDuringAHangingPollRunOneLoopAtATime) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    start();
    ASSERT_TRUE(waitFor([&] { return !conditions().isEmpty(); }));
    server.server.hold(); // the next poll hangs in the server
    ASSERT_TRUE(waitFor([&] { return server.server.requests().size() >= 4; }));
    std::vector<std::thread> jobs;
    for (const bool on : {false, true, false, true}) {
        on ? service->RequestStart() : service->RequestStop();
        jobs.emplace_back([&] { service->StartStopService(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    runFor(5);
    server.server.release();
    for (auto& job : jobs)
        job.join();
    ASSERT_TRUE(service->loopRunning());
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Running);
    {
        std::lock_guard lock(server.mutex);
        server.bills[11] = {Bill{61, 1}, Bill{62, 1}, Bill{63, 1}};
    }
    ASSERT_TRUE(waitFor([&] { return ui.printedBills().size() >= 3; }));
    runFor(20);
    EXPECT_EQ(ui.printedBills(), (std::vector<std::pair<int, int>>{{61, 1}, {62, 1}, {63, 1}}));
    QStringList starts;
    for (const auto& [kind, text] : ui.logged())
        if (kind == int(RunLogKind::Started) || kind == int(RunLogKind::Stopped))
            starts << text;
    // Each loop says when it begins and when it ends: they alternate when no two ever run at once.
    for (qsizetype i = 0; i < starts.size(); ++i)
        EXPECT_EQ(starts[i], i % 2 == 0 ? QStringLiteral("启动服务！") : QStringLiteral("停止服务！"))
            << starts.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(starts.size() % 2, 1) << "one loop runs at the end";
}

// Connection mode "帐号" (and none chosen): the start looks the address up; a failed lookup fails the start with
// the connection job's message and leaves the service stopped.
TEST_F(PrintServiceTest, AFailedAddressLookupFailsTheStart) {
    LoopbackServer site;
    site.setHandler([](const LoopbackServer::Request&) { return LoopbackServer::Answer{200, "error:not registered"}; });
    Program.OfficialSiteUrl = site.url("");
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    for (const int mode : {2, -1}) {
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("update srvcfg set srvflag=%1, srvname='quorixdemo'").arg(mode));
        ui.messages.clear();
        service->RequestStart();
        service->StartStopService();
        EXPECT_FALSE(service->loopRunning()) << mode;
        EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped) << mode;
        EXPECT_EQ(Service.ServiceStatusText.get(), QStringLiteral("已停止服务"));
        EXPECT_EQ(ui.messages, QStringList{ConnectionHelpText()}) << mode;
        EXPECT_EQ(ui.count(QStringLiteral("请配置服务器或打印通道！详细信息：获取外网IP失败")), mode == 2 ? 1 : 2);
        EXPECT_EQ(Server.SrvName.get(), QStringLiteral("quorixdemo"));
    }
    EXPECT_TRUE(server.server.requests().empty());
}

// A report the server did not take is sent again at the next poll slots until it goes through; then the journal
// forgets the bill.
TEST_F(PrintServiceTest, AnOwedReportIsSentAgainUntilTheServerTakesIt) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    LoadServerConfig();
    const QString journalServer = BillPrinter::JournalServer();
    dm->Journal.add({journalServer, 1, 71, 8, 1, 0, QStringLiteral("XS-71"), QDateTime::currentDateTimeUtc()});
    std::atomic<int> refusals{2};
    server.server.setHandler([&](const LoopbackServer::Request& r) {
        if (QString::fromStdString(r.path).endsWith(QLatin1String("PR_Update/")))
            return refusals-- > 0 ? LoopbackServer::Answer{500, R"({"error":"busy"})"}
                                  : LoopbackServer::Answer{200, R"({"result":[{"msg":"ok"}]})"};
        return LoopbackServer::Answer{200, R"({"result":[{"datacontent":""}]})"};
    });
    service = std::make_unique<PrintService>(
        ui, PrintService::Clients{sysSetClient, sysSet, masterClient, master, &dm->Journal});
    start();
    ASSERT_TRUE(waitFor([&] { return ui.count(QStringLiteral("单据XS-71已打印，已重新回报打印结果")) == 1; }));
    EXPECT_FALSE(dm->Journal.find(journalServer, 1, 71));
    EXPECT_FALSE(PrintJournal(folder.path(), folder.file(QStringLiteral("data"))).find(journalServer, 1, 71));
    QStringList updates;
    for (const auto& r : server.server.requests())
        if (QString::fromStdString(r.path).endsWith(QLatin1String("PR_Update/")))
            updates << QString::fromUtf8(r.body);
    ASSERT_EQ(updates.size(), 3);
    EXPECT_EQ(
        updates.last(),
        QStringLiteral(
            R"({"loginflag":"0","accountid":1,"opid":8,"flag":1,"flag1":0,"flag2":"0","tbid":71,"condition":""})"));
    runFor(20);
    EXPECT_EQ(ui.count(QStringLiteral("单据XS-71已打印")), 1);
}

// A server value quoted in a message is cut: a poll that fails on a huge picture setting logs a short line.
TEST_F(PrintServiceTest, AHugeServerValueIsQuotedCutShort) {
    channels(QStringLiteral("(1,1,'甲',11,'A',0,1)"));
    server.picFlag = QString(1024 * 1024, QLatin1Char('x'));
    start();
    ASSERT_TRUE(waitFor([&] { return ui.count(QStringLiteral("请配置服务器或打印通道！详细信息：")) >= 1; }));
    for (const auto& [kind, message] : ui.logged())
        if (message.startsWith(QStringLiteral("请配置服务器或打印通道！详细信息："))) {
            EXPECT_LT(message.size(), 200) << message.left(300).toStdString();
            EXPECT_TRUE(message.contains(QString(60, QLatin1Char('x')) + QChar(0x2026))) << message.toStdString();
        }
}
