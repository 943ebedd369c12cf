/*
 * End-to-end tests that run the real client against a separately started server process and CUPS
 * print queues, and check that enqueued bills are printed, reported and logged exactly once,
 * including across faults. The fixture's SetUp skips unless the QRX_CAPTURE queue exists and is
 * the default. It then installs a fast clock, starts the server, copies templates and
 * configuration into a test folder and seeds two print styles. Each test enqueues bills through
 * the server's admin HTTP endpoints and starts the client. It then polls the server's printed
 * list, the client's run log, its log files and the captured print jobs with QTest::qWaitFor until
 * its conditions hold or a real-time bound runs out.
 */
#include "CaptureQueue.h"
#include "RecordingMessages.h"
#include "ServerProcess.h"
#include "StationSetup.h"
#include "TestFolder.h"
#include "WidgetProbes.h"
#include "app/ClientApp.h"
#include "core/AppState.h"
#include "core/RunLogModel.h"
#include "core/ServerConnector.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Jobs.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinterInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using qrx::test::CaptureQueue;
using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

// Counted time runs ten times faster than real time, so the 3 and 15 second rules pass quickly.
class FastClock final : public qrx::Clock {
public:
    // Counted time starts at 50,000,000 and adds ten counted milliseconds per real one: after 250
    // real ms, tickMs returns 50,002,500.
    qint64 tickMs() override { return m_start + m_timer.elapsed() * 10; }
    // Sleeps ms × 100 microseconds, a tenth of the asked time, to match tickMs's rate:
    // sleepMs(3000) waits 300 real ms.
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::microseconds(ms * 100)); }

private:
    // The counted time that tickMs reports at the moment the timer starts.
    qint64 m_start = 50'000'000;
    // The lambda runs once, when the clock is constructed, so elapsed time counts from the
    // creation of the test fixture.
    QElapsedTimer m_timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

QString captureFolder() {
    // An unset variable and an empty one both give an empty string, so either falls back to the
    // default spool folder.
    const QString configured = qEnvironmentVariable("QRX_CAPTURE_DIR");
    return configured.isEmpty() ? QStringLiteral("/var/spool/qrx-capture") : configured;
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The check runs before anything is installed or started, so a skipped test leaves no
        // clock or server behind; TearDown still runs, and installing nullptr there is harmless.
        if (!QPrinterInfo::availablePrinterNames().contains(QStringLiteral("QRX_CAPTURE")) ||
            QPrinterInfo::defaultPrinter().printerName() != QStringLiteral("QRX_CAPTURE"))
            GTEST_SKIP() << "no CUPS scheduler with the QRX_CAPTURE queue as default; run scripts/start-cups first";
        qrx::Clock::install(&clock);
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        const QString source = qEnvironmentVariable("QRX_SOURCE_DIR");
        // Both demo templates come from the source tree named by QRX_SOURCE_DIR and are written
        // under Print/ in the test folder; a missing file stops SetUp through the ASSERT.
        for (const char* name : {"sales_a4.fr3", "receipt_58.fr3"}) {
            QFile file(source + QStringLiteral("/data/demo/templates/") + QString::fromLatin1(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            folder.write(QStringLiteral("Print/") + QString::fromLatin1(name), file.readAll());
        }
        folder.write(QStringLiteral("config.ini"), "[Other]\r\nMoreSoft=1\r\nPrintPreview=0\r\n");
        qrx::test::ConfigureStation(folder, server.port());
        // Style 1 (A4 sales bill) and style 2 (58 mm receipt) both have qty 2 and differ in flag1;
        // styleOnPrinter adds style 3 for tests that need their own queue.
        folder.sql(
            QStringLiteral("cltprintcfg.db"),
            QStringLiteral("insert into printcfg (RecID,stylename,DefaultName,MydefineName,PrintFile,flag1,flag2,qty) "
                           "values (1,'A4销售单','销售单','端到端销售单','sales_a4.fr3',0,0,2),"
                           "(2,'58mm小票','小票','端到端小票','receipt_58.fr3',1,0,2)"));
        // capturedText uses this moment to ignore PDFs left by earlier tests or runs.
        startedAt = QDateTime::currentDateTime();
    }
    void TearDown() override {
        // The client is destroyed while the fast clock is still installed, so its shutdown still
        // sees the same clock as its run.
        client.reset();
        qrx::Clock::install(nullptr);
    }

    void startClient() {
        client = std::make_unique<ClientApp>();
        ASSERT_TRUE(client->start());
    }
    // A default-constructed QByteArray is null, so admin(path) sends a GET; a literal such as "{}"
    // is not null and is sent as a POST. A body that is not JSON gives a null document, and the
    // callers then read 0, false or empty values.
    QJsonDocument admin(const QString& path, const QByteArray& body = {}) {
        qrx::Http http;
        const QString url = server.baseUrl() + path;
        const qrx::HttpResponse r = body.isNull() ? http.get(url) : http.post(url, body);
        return QJsonDocument::fromJson(r.body);
    }
    int enqueue(const QString& code, int channel, int style) {
        const QJsonObject bill{{QStringLiteral("accountid"), 1},
                               {QStringLiteral("printwayid"), channel},
                               {QStringLiteral("styleid"), style},
                               {QStringLiteral("billcode"), code},
                               {QStringLiteral("copies"), 2}};
        // Returns 0 when the reply has no billid.
        return admin(QStringLiteral("/admin/enqueue"), QJsonDocument(bill).toJson())
            .object()
            .value(QStringLiteral("billid"))
            .toInt();
    }
    // Once the server stops answering: true when a call of the client (the next poll) hangs in the server.
    bool pollHangs() {
        // Polls /admin/held for up to 60 real seconds; it returns false if no call is ever held.
        return QTest::qWaitFor(
            [&] { return admin(QStringLiteral("/admin/held")).object().value(QStringLiteral("held")).toInt() > 0; },
            60000);
    }
    // Report counts of printed bills by bill code.
    QMap<QString, int> printed() {
        QMap<QString, int> out;
        const QJsonDocument doc = admin(QStringLiteral("/admin/printed"));
        // Accepts either a bare array or an object with a rows array. A duplicate billcode keeps
        // the count of its last row.
        const QJsonArray rows = doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("rows")).toArray();
        for (const QJsonValue& v : rows)
            out.insert(v.toObject().value(QStringLiteral("billcode")).toString(),
                       v.toObject().value(QStringLiteral("reportcount")).toInt());
        return out;
    }
    int runLogCount(const QString& caption, const QString& message = {}) const {
        int n = 0;
        const RunLogModel* log = client->mainWindow()->runLog();
        for (int r = 0; r < log->rowCount(); ++r)
            n += log->row(r).texts[0].startsWith(caption) && (message.isEmpty() || log->row(r).texts[6] == message);
        return n;
    }
    // The text of every job captured since the test began.
    QString capturedText() const {
        QString all;
        const QDir dir(captureFolder());
        for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("job-*.pdf")}, QDir::Files)) {
            // Files modified more than one second before startedAt are skipped, so a PDF written
            // in the second the test began still counts.
            if (f.lastModified() < startedAt.addSecs(-1))
                continue;
            QProcess p;
            // With "-" as its output, pdftotext writes the text to standard output. Each file gets
            // up to 20 real seconds.
            p.start(QStringLiteral("pdftotext"), {f.filePath(), QStringLiteral("-")});
            p.waitForFinished(20000);
            all += QString::fromUtf8(p.readAllStandardOutput());
        }
        return all;
    }
    QString errorLog() const {
        const QByteArray b = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog")));
        // The log is read as UTF-16 code units in host byte order. size()/2 drops an odd trailing
        // byte.
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }
    // The test's own channel (4, which no demo bill uses, alone on the client) and style 3: the A4 sales bill
    // with the given printer in its print options.
    void styleOnPrinter(const QString& printer) {
        // The delete leaves channel 4 as the client's only channel, so no bill on channels 1 or 2
        // reaches the printer under test.
        folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("delete from printwaycfg"));
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into printwaycfg values (3,1,'演示账套',4,'测试通道',0,1)"));
        QFile file(qEnvironmentVariable("QRX_SOURCE_DIR") + QStringLiteral("/data/demo/templates/sales_a4.fr3"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        // QByteArray::replace changes every occurrence of "<TfrxReport ", so each report element
        // gets the PrintOptions.Printer attribute.
        text.replace("<TfrxReport ", QByteArray("<TfrxReport PrintOptions.Printer=\"" + printer.toUtf8() + "\" "));
        folder.write(QStringLiteral("Print/own_a4.fr3"), text);
        folder.sql(
            QStringLiteral("cltprintcfg.db"),
            QStringLiteral("insert into printcfg (RecID,stylename,DefaultName,MydefineName,PrintFile,flag1,flag2,qty) "
                           "values (3,'自有打印机销售单','销售单','端到端销售单','own_a4.fr3',0,0,2)"));
    }
    // The jobs of the queue whose text holds the bill code.
    int jobsOf(const CaptureQueue& queue, const QString& code) const {
        int n = 0;
        for (const auto& job : queue.jobs())
            n += CaptureQueue::text(job).contains(code) ? 1 : 0;
        return n;
    }
    int runLogContaining(const QString& text) const {
        int n = 0;
        const RunLogModel* log = client->mainWindow()->runLog();
        for (int r = 0; r < log->rowCount(); ++r)
            n += log->row(r).texts[6].contains(text) ? 1 : 0;
        return n;
    }
    // Lets the service take several more turns, then checks that the bill was printed and reported once only.
    void expectPrintedAndReportedOnce(const CaptureQueue& queue, const QString& code) {
        // With FastClock, 2500 real ms are 25,000 counted ms.
        QTest::qWait(2500); // some 25 counted seconds: every channel comes round several times
        EXPECT_EQ(printed().value(code), 1) << "reported " << printed().value(code) << " times";
        EXPECT_EQ(jobsOf(queue, code), 1) << "printed " << jobsOf(queue, code) << " times";
        // Needs at least one captured job, and the first must not show a zero total, so a job
        // printed without the bill's data fails the check.
        EXPECT_FALSE(CaptureQueue::text(queue.jobs().first()).contains(QStringLiteral("合计：0.00")));
    }

    FastClock clock;
    qrx::test::RecordingMessages messages{true};
    TestFolder folder;
    ServerProcess server;
    std::unique_ptr<ClientApp> client;
    QDateTime startedAt;
};

} // namespace

TEST_F(EndToEndTest, BillsArePrintedOnceReportedAndLogged) {
    // Milliseconds since the epoch make the bill codes differ from those of any earlier run that
    // may still be in the capture folder.
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QStringList codes = {QStringLiteral("E2E-A-") + tag, QStringLiteral("E2E-B-") + tag,
                               QStringLiteral("E2E-C-") + tag};
    // Channels 1 and 2 with style 1, plus channel 1 with style 2, so both seeded styles and both
    // demo channels are used.
    enqueue(codes[0], 1, 1);
    enqueue(codes[1], 2, 1);
    enqueue(codes[2], 1, 2);
    startClient();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto done = printed();
            return std::all_of(codes.begin(), codes.end(), [&](const QString& c) { return done.contains(c); });
        },
        90000));
    const auto done = printed();
    for (const QString& code : codes)
        EXPECT_EQ(done.value(code), 1) << code.toStdString();
    // At least 3, one per bill; other success rows may add to the count.
    EXPECT_GE(runLogCount(QStringLiteral("成功")), 3);
    const QByteArray printLog = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("PrintLog")));
    // The print log is UTF-16 like the error log and must name the A4 style's stylename.
    EXPECT_TRUE(QString(reinterpret_cast<const QChar*>(printLog.constData()), printLog.size() / 2)
                    .contains(QStringLiteral("说明：A4销售单")));

    QString text;
    // The text is recomputed on each poll; on a timeout the last value is printed to help
    // diagnosis.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            text = capturedText();
            return std::all_of(codes.begin(), codes.end(), [&](const QString& c) { return text.contains(c); });
        },
        30000))
        << text.toStdString();
    // The style's MydefineName must appear in the printed output.
    EXPECT_TRUE(text.contains(QStringLiteral("端到端销售单")));
}

TEST_F(EndToEndTest, BillWithoutLocalStyleIsLoggedAndStaysOnTheServer) {
    const QString code = QStringLiteral("E2E-NOSTYLE-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    enqueue(code, 2, 2);
    // The style is deleted after the server has the bill but before the client starts, so the
    // client receives a bill whose style it lacks.
    folder.sql(QStringLiteral("cltprintcfg.db"), QStringLiteral("delete from printcfg where RecID=2"));
    startClient();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runLogCount(QStringLiteral("提醒"), QStringLiteral("打印模板丢失")) >= 2; }, 90000));
    EXPECT_FALSE(printed().contains(code));
}

TEST_F(EndToEndTest, ServerOutageIsLoggedQuietlyAndPrintingResumes) {
    startClient();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runLogCount(QStringLiteral("启动"), QStringLiteral("启动服务！")) == 1; }, 20000));
    // The database path and port are kept so a new server can take over the same data at the same
    // address.
    const QString db = server.databasePath();
    const quint16 port = server.port();
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLog().count(QStringLiteral("[n_pc_common_10003]")) >= 2; }, 60000));
    // The row count at the outage; after the restart the log must grow past it.
    const int rows = client->mainWindow()->runLog()->rowCount();
    EXPECT_EQ(runLogCount(QStringLiteral("提醒"), QStringLiteral("请配置服务器或打印通道！详细信息：")), 0);

    // The new server uses the old port and database, so the running client reaches it without any
    // new configuration.
    ServerProcess again({QStringLiteral("--port"), QString::number(port), QStringLiteral("--db"), db});
    ASSERT_TRUE(again.start()) << again.error().toStdString();
    const QString code = QStringLiteral("E2E-AGAIN-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    qrx::Http http;
    // This bill gives only printwayid and billcode.
    http.post(
        again.baseUrl() + QStringLiteral("/admin/enqueue"),
        QJsonDocument(QJsonObject{{QStringLiteral("printwayid"), 1}, {QStringLiteral("billcode"), code}}).toJson());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonArray list =
                QJsonDocument::fromJson(http.get(again.baseUrl() + QStringLiteral("/admin/printed")).body).array();
            return std::any_of(list.begin(), list.end(), [&](const QJsonValue& v) {
                return v.toObject().value(QStringLiteral("billcode")).toString() == code;
            });
        },
        90000));
    EXPECT_GT(client->mainWindow()->runLog()->rowCount(), rows);
}

TEST_F(EndToEndTest, ExitWhileAPollHangsEndsWithinTheBound) {
    startClient();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runLogCount(QStringLiteral("启动"), QStringLiteral("启动服务！")) == 1; }, 20000));
    admin(QStringLiteral("/admin/stop-answering"), "{}");
    ASSERT_TRUE(pollHangs());
    QElapsedTimer timer;
    timer.start();
    // Run the message loop as main does: the exit ends it. (Ending no loop would leave Qt refusing every later
    // loop in this process, modal dialogs included.)
    QTimer::singleShot(0, client->mainWindow()->exitButton, &QToolButton::click);
    QTimer bound; // ends with the test, so it cannot stop a later test's loop
    bound.setSingleShot(true);
    // The bound's exit code 1 tells a timeout apart from the client's own exit, which the next
    // check expects to return 0.
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(Clt_DM1->Con_Print.connected());
    // Measured in real time, so the 15-second bound in counted time is well inside this 15000 ms
    // limit.
    EXPECT_LT(timer.elapsed(), 15000); // 15 counted seconds pass in 1.5 real ones here
    // The server still holds the poll: told to stop, the call gives up, the loop answers and its job is joined.
    EXPECT_TRUE(qrx::JobHost::instance().waitForJobs());
    // Exactly one stop entry shows the exit stopped the service once.
    EXPECT_EQ(runLogCount(QStringLiteral("停止"), QStringLiteral("停止服务！")), 1);
    // Lets the server answer calls again after the test.
    admin(QStringLiteral("/admin/resume-answering"), "{}");
}

TEST_F(EndToEndTest, APrinterThatRefusesJobsPrintsTheBillOnceItAcceptsAgain) {
    CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    // The queue refuses jobs before the client starts, so every first attempt fails at submission.
    ASSERT_TRUE(queue.setAccepting(false));
    styleOnPrinter(queue.name());
    const QString code = QStringLiteral("E2E-REFUSED-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    enqueue(code, 4, 3);
    startClient();
    // Two refusals show the bill is tried again on a later turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runLogContaining(QStringLiteral("未接受打印任务")) >= 2; }, 60000));
    // Every row whose caption starts with the failure caption must also carry the print-failure
    // message, and vice versa in count.
    EXPECT_EQ(runLogCount(QStringLiteral("失败"), QString()), runLogContaining(QStringLiteral("打印失败！详细信息：")));
    EXPECT_FALSE(printed().contains(code)) << "reported while nothing was printed";
    EXPECT_TRUE(queue.jobs().isEmpty());
    EXPECT_TRUE(errorLog().contains(queue.name()));

    // Once the queue accepts again, the next turn must print the bill and report it.
    ASSERT_TRUE(queue.setAccepting(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed().contains(code) && jobsOf(queue, code) == 1; }, 60000));
    expectPrintedAndReportedOnce(queue, code);
    // The captured job must have 2 copies, the qty of style 3.
    EXPECT_EQ(queue.jobs().first().info.value(QStringLiteral("copies")), QStringLiteral("2"));
}

// The queue takes the job, then its backend fails and CUPS aborts it: not printed, so not reported, until the
// printer works again; then printed once.
TEST_F(EndToEndTest, AJobThePrinterAbortsAfterTakingItIsPrintedAgainNotReported) {
    CaptureQueue queue;
    // The Failing device lets the queue take the job and then fail in its backend.
    if (!queue.create(CaptureQueue::Device::Failing))
        GTEST_SKIP() << queue.error().toStdString();
    // With the abort-job error policy CUPS aborts the failing job instead of stopping the queue,
    // so the queue stays open for later attempts.
    ASSERT_TRUE(queue.setErrorPolicy(QStringLiteral("abort-job"))) << queue.error().toStdString();
    styleOnPrinter(queue.name());
    const QString code = QStringLiteral("E2E-ABORTED-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    enqueue(code, 4, 3);
    startClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runLogContaining(QStringLiteral("已中止")) >= 2; }, 90000));
    EXPECT_FALSE(printed().contains(code)) << "reported while the printer aborted the job";
    EXPECT_TRUE(queue.jobs().isEmpty());
    EXPECT_TRUE(errorLog().contains(queue.name()));

    // Switching the device to Capture makes the next attempt succeed.
    ASSERT_TRUE(queue.setDevice(CaptureQueue::Device::Capture)) << queue.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed().contains(code) && jobsOf(queue, code) == 1; }, 60000));
    expectPrintedAndReportedOnce(queue, code);
}

TEST_F(EndToEndTest, ATemplatePrinterNotInstalledPrintsOnTheDefaultAndSaysSo) {
    CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    const QByteArray previous = qgetenv("PRINTER");
    // CUPS uses PRINTER as the default printer for this process and the client it starts.
    qputenv("PRINTER", queue.name().toUtf8()); // this process's default printer, not the machine's
    styleOnPrinter(QStringLiteral("QRX_NOT_INSTALLED"));
    const QString code = QStringLiteral("E2E-ELSEWHERE-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    enqueue(code, 4, 3);
    startClient();
    // The result is kept so the environment is restored before the ASSERT can end the test.
    const bool done = QTest::qWaitFor([&] { return printed().contains(code) && jobsOf(queue, code) == 1; }, 60000);
    // Unsets PRINTER when it had no value before, instead of leaving it set to an empty value.
    previous.isNull() ? qunsetenv("PRINTER") : qputenv("PRINTER", previous);
    ASSERT_TRUE(done);
    // The notice names both the missing printer and the queue actually used; it must appear once
    // in the run log and in the error log.
    const QString notice = QStringLiteral("打印机“QRX_NOT_INSTALLED”未安装，已在“%1”上打印").arg(queue.name());
    EXPECT_EQ(runLogCount(QStringLiteral("提醒"), notice), 1);
    EXPECT_TRUE(errorLog().contains(notice));
}

TEST_F(EndToEndTest, APrintDataRequestSlowerThanTheTimeOutPrintsNothingUntilItsNextTurn) {
    CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    styleOnPrinter(queue.name());
    // The server delays PR_Print replies by 2500 ms, longer than the 1000 ms response timeout set
    // below.
    admin(QStringLiteral("/admin/fault"), R"({"method":"PR_Print","delayMs":2500})");
    const QString code = QStringLiteral("E2E-SLOW-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    enqueue(code, 4, 3);
    startClient();
    Clt_DM1->NHP_Print.setResponseTimeout(1000); // the print road has not run yet: it runs on this thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed().contains(code) && jobsOf(queue, code) == 1; }, 60000));
    // Exactly one failure entry for the print-data request is expected before the next turn
    // succeeds.
    EXPECT_EQ(runLogContaining(QStringLiteral("打印失败！详细信息：打印数据1获取失败：")), 1);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("请求：PR_Print/ {")));
    expectPrintedAndReportedOnce(queue, code);
}

TEST_F(EndToEndTest, AReportThatFailsOnceIsMadeAgainWithoutPrintingTwice) {
    CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    styleOnPrinter(queue.name());
    // The PR_Update fault is set without a count; the test expects one failed report, then a
    // second report that succeeds.
    admin(QStringLiteral("/admin/fault"), R"({"method":"PR_Update","fail":true})");
    const QString code = QStringLiteral("E2E-UNREPORTED-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    enqueue(code, 4, 3);
    startClient();
    // Sent again by the loop at its next poll slot, or when the server offers the bill again, whichever comes first;
    // the run log hears of it once the loop's hand-over has been served.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return printed().contains(code) && runLogContaining(QStringLiteral("已打印，已重新回报打印结果")) >= 1; },
        60000));
    // One failed report, one re-report, and still one printed job: the report is repeated but the
    // print is not.
    EXPECT_EQ(runLogContaining(QStringLiteral("打印结果回报失败！")), 1);
    expectPrintedAndReportedOnce(queue, code);
    EXPECT_EQ(runLogContaining(QStringLiteral("已打印，已重新回报打印结果")), 1);
}

TEST_F(EndToEndTest, ABillPrintedBeforeARestartIsReportedNotPrintedAgain) {
    CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    styleOnPrinter(queue.name());
    const QString code = QStringLiteral("E2E-RESTART-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    enqueue(code, 4, 3);
    // Every report fails while the first run lasts.
    admin(QStringLiteral("/admin/fault"), R"({"method":"PR_Update","fail":true,"times":1000})");
    startClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runLogContaining(QStringLiteral("打印结果回报失败！")) >= 2; }, 60000));
    // The client is destroyed while the bill is printed but unreported.
    client.reset();
    // The job was already handed to CUPS, which delivers it to the capture queue without the
    // client.
    EXPECT_TRUE(QTest::qWaitFor([&] { return jobsOf(queue, code) == 1; }, 30000)); // CUPS hands jobs on by itself
    // Setting times to 0 lets reports succeed again before the second client starts.
    admin(QStringLiteral("/admin/fault"), R"({"method":"PR_Update","times":0})");
    startClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printed().contains(code); }, 60000));
    // The restarted client must report the bill without printing it a second time.
    expectPrintedAndReportedOnce(queue, code);
}

// The client wires every command of the main window that opens a dialog or asks before its work: each reaches it.
TEST_F(EndToEndTest, MainWindowCommandsReachTheirWork) {
    startClient();
    TFrm_Main* window = client->mainWindow();
    // Waits until the service runs and no wait overlay is shown, so the stop click below is not
    // lost.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Service.ServiceState == ServicePhase::Running && !WaitOverlayBox; }, 20000));
    window->serviceButton->click(); // the commands are refused while the service runs
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // serviceStillRunning must also be false, so the commands are checked only once the
            // service has fully stopped.
            return Service.ServiceState == ServicePhase::Stopped && !WaitOverlayBox && !client->serviceStillRunning();
        },
        30000));
    // Set before the loop so the questions asked by the sync commands get that answer, and each
    // command is only checked up to the point where it asks.
    messages.answer = false;
    const struct {
        const char* command;
        std::function<void()> use;
        const char* reaches; // the modal dialog's class or the question asked
    } commands[] = {
        {"server config", [&] { window->serverConfigAction->trigger(); }, "TFrm_Clt_ConCfg"},
        {"channels", [&] { window->channelsButton->click(); }, "TFrm_AA_PrintWayList"},
        {"styles", [&] { window->stylesAction->trigger(); }, "TFrm_PR_PrintCfgList"},
        {"update", [&] { window->updateAction->trigger(); }, "TFrm_PC_UpdateVer"},
        {"about", [&] { window->aboutAction->trigger(); }, "TFrm_About"},
        {"sync", [&] { window->syncStylesButton->click(); }, "是否确定可同步打印样式？"},
        {"forced sync", [&] { window->forceSyncStylesButton->click(); },
         "是否确定强制同步打印样式？确定后将覆盖当前所有样式，请慎重！"},
    };
    for (const auto& c : commands) {
        QString reached;
        // The watcher records the class name of the modal widget that opens and closes it at once;
        // it lasts for one iteration.
        const auto watcher = qrx::test::WhenModal([&](QWidget* modal) {
            reached = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
            return true;
        });
        // A job under the wait overlay (the style count after the connection dialog) disables the menus meanwhile.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !WaitOverlayBox && window->serverConfigAction->isEnabled(); }, 20000));
        // Questions are cleared each time so only those asked by this command are compared.
        messages.questions.clear();
        c.use();
        // When a question was asked, the joined questions replace any dialog name as what the
        // command reached.
        if (!messages.questions.isEmpty())
            reached = messages.questions.join(QLatin1Char('|'));
        EXPECT_EQ(reached, QString::fromUtf8(c.reaches)) << c.command;
    }
}

// Stop, start, stop, start while a poll hangs in the server, the wait overlay closed with its X after each
// click: never two loops at once, the requests take effect in order, and the bills queued afterwards print once.
TEST_F(EndToEndTest, QuickClicksDuringAHangingPollPrintEachBillOnce) {
    CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    styleOnPrinter(queue.name());
    startClient();
    TFrm_Main* window = client->mainWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runLogCount(QStringLiteral("启动"), QStringLiteral("启动服务！")) == 1; }, 20000));
    // Every 5 ms the sampler records the largest number of ServiceLoop jobs seen running at once.
    int mostLoops = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        mostLoops =
            std::max(mostLoops, int(qrx::JobHost::instance().runningNames().count(QStringLiteral("ServiceLoop"))));
    });
    sampler.start(5);
    admin(QStringLiteral("/admin/stop-answering"), "{}");
    ASSERT_TRUE(pollHangs());
    // Four clicks from a running service: stop, start, stop, start. Each is followed by closing
    // the wait overlay if one is shown, and the last click leaves the button showing the started
    // state.
    for (int click = 0; click < 4; ++click) {
        window->serviceButton->click();
        QTest::qWait(50);
        if (WaitOverlayBox)
            WaitOverlayBox->closeButton->click();
        QTest::qWait(50);
    }
    EXPECT_EQ(window->serviceButton->text(), QStringLiteral("已启动服务"));
    // Holds the poll for about 30 counted seconds while the queued start and stop requests wait.
    QTest::qWait(3000);
    admin(QStringLiteral("/admin/resume-answering"), "{}");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits until no StartStopService job remains and the service is running again.
            return !qrx::JobHost::instance().runningNames().contains(QStringLiteral("StartStopService")) &&
                   client->serviceStillRunning();
        },
        60000));
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QStringList codes = {QStringLiteral("E2E-CLICK-A-") + tag, QStringLiteral("E2E-CLICK-B-") + tag,
                               QStringLiteral("E2E-CLICK-C-") + tag};
    // The bills are enqueued only after the clicks have settled, so each must print once with a
    // single loop running.
    for (const QString& code : codes)
        enqueue(code, 4, 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto done = printed();
            return std::all_of(codes.begin(), codes.end(), [&](const QString& c) { return done.contains(c); });
        },
        90000));
    QTest::qWait(2500); // some 25 counted seconds: the channel comes round several times
    sampler.stop();
    for (const QString& code : codes) {
        EXPECT_EQ(printed().value(code), 1) << code.toStdString();
        EXPECT_EQ(jobsOf(queue, code), 1) << code.toStdString();
    }
    EXPECT_EQ(mostLoops, 1);
    // Each loop logs its beginning and its end: they alternate when no two ever run at once.
    QStringList order;
    const RunLogModel* log = window->runLog();
    // Rows are read from last to first, and only the start and stop messages are kept.
    for (int r = log->rowCount() - 1; r >= 0; --r)
        if (log->row(r).texts[6] == QStringLiteral("启动服务！") ||
            log->row(r).texts[6] == QStringLiteral("停止服务！"))
            order << log->row(r).texts[6];
    for (qsizetype i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i % 2 == 0 ? QStringLiteral("启动服务！") : QStringLiteral("停止服务！"))
            << order.join(QLatin1Char(' ')).toStdString();
    // An odd count ends on a start: start, stop, start, stop, start gives 5.
    EXPECT_EQ(order.size() % 2, 1);
    EXPECT_EQ(window->serviceButton->text(), QStringLiteral("已启动服务"));
}

// A start that fails shows the service stopped on the button and in the status bar, and the commands refused while
// it runs work again: at the first showing (the address of the station's account name cannot be looked up) and
// at a click (the channel table cannot be read).
TEST_F(EndToEndTest, AFailedStartShowsTheServiceStopped) {
    // Waits up to 30 s until no StartStopService job runs and no wait overlay is open.
    const auto jobsDone = [] {
        return QTest::qWaitFor(
            [&] {
                return !qrx::JobHost::instance().runningNames().contains(QStringLiteral("StartStopService")) &&
                       !WaitOverlayBox;
            },
            30000);
    };
    // Checks the stopped state in the service, on the button and in status panel 2, and whether
    // the connection help text was shown. It then checks that the server configuration dialog
    // opens instead of being refused, and waits for the job that follows the dialog.
    const auto expectStopped = [&](const QString& logged, int loggedTimes, bool helpText) {
        TFrm_Main* window = client->mainWindow();
        EXPECT_FALSE(client->serviceStillRunning());
        EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped);
        EXPECT_EQ(window->serviceButton->text(), QStringLiteral("已停止服务"));
        EXPECT_EQ(window->statusPanel(2), QStringLiteral("状态：已停止服务"));
        EXPECT_EQ(messages.infos.contains(ConnectionHelpText()), helpText)
            << messages.infos.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(runLogContaining(logged), loggedTimes);
        messages.infos.clear();
        QString reached;
        const auto watcher = qrx::test::WhenModal([&](QWidget* modal) {
            reached = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
            return true;
        });
        window->serverConfigAction->trigger();
        EXPECT_EQ(reached, QStringLiteral("TFrm_Clt_ConCfg"));
        EXPECT_FALSE(messages.infos.contains(QStringLiteral("当前已开启打印服务，请先停止服务！")));
        ASSERT_TRUE(jobsDone()); // the style count after the dialog
    };

    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("update srvcfg set srvflag=2, srvname='quorixdemo'"));
    const QByteArray previous = qgetenv("http_proxy");
    // Port 1 on the loopback address does not accept connections, so HTTP requests made through
    // this proxy fail.
    qputenv("http_proxy", "http://127.0.0.1:1"); // the vendor's web site is out of reach
    startClient();
    // The result is kept so the proxy variable is restored before the ASSERT can end the test.
    const bool firstStartEnded = jobsDone();
    previous.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", previous);
    ASSERT_TRUE(firstStartEnded);
    {
        SCOPED_TRACE("account name not found");
        expectStopped(QStringLiteral("请配置服务器或打印通道！详细信息：获取外网IP失败"), 1, true);
    }

    // The next click starts the service; it does not stop a service that never ran.
    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("update srvcfg set srvflag=0, srvname='127.0.0.1'"));
    TFrm_Main* window = client->mainWindow();
    window->serviceButton->click();
    // The button changes as soon as it is clicked, before the start job ends.
    EXPECT_EQ(window->serviceButton->text(), QStringLiteral("已启动服务"));
    ASSERT_TRUE(jobsDone());
    EXPECT_TRUE(client->serviceStillRunning());
    window->serviceButton->click();
    ASSERT_TRUE(jobsDone());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client->serviceStillRunning(); }, 30000));

    // With the channel table dropped, the next start fails while reading it.
    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("drop table printwaycfg"));
    window->serviceButton->click();
    ASSERT_TRUE(jobsDone());
    {
        SCOPED_TRACE("channel table unreadable");
        // runLogContaining matches substrings, so the first failure's longer message also contains
        // this text: its entry plus the new one give 2.
        expectStopped(QStringLiteral("请配置服务器或打印通道！详细信息："), 2, false);
    }
}
