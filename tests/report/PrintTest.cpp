#include "CaptureQueue.h"
#include "PrivateScheduler.h"
#include "RenderFixtures.h"
#include "platform/Error.h"
#include "report/print/ReportPrinter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QUuid>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qrx::report;
using namespace qrx::report::testing;

namespace {

const QString CaptureQueue = QStringLiteral("QRX_CAPTURE");

// The folder where scripts/start-cups makes the capture backend keep each job.
QString captureFolder() {
    const QString configured = qEnvironmentVariable("QRX_CAPTURE_DIR");
    return configured.isEmpty() ? QStringLiteral("/var/spool/qrx-capture") : configured;
}

struct CapturedJob {
    QString pdf;
    QMap<QString, QString> info;
};

// Waits for the job with the given title to reach the capture backend.
std::optional<CapturedJob> waitForJob(const QString& title) {
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QDir folder(captureFolder());
        for (const QString& name : folder.entryList({QStringLiteral("job-*.info")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            CapturedJob job;
            for (const QByteArray& line : file.readAll().split('\n')) {
                const qsizetype eq = line.indexOf('=');
                if (eq > 0)
                    job.info.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
            }
            job.pdf = folder.filePath(QString(name).replace(QLatin1String(".info"), QLatin1String(".pdf")));
            if (job.info.value(QStringLiteral("title")) == title && QFile::exists(job.pdf))
                return job;
        }
        QThread::msleep(100);
    }
    return std::nullopt;
}

// A report whose pages say which they are ("第3页"), so that the printed order can be read back.
PreparedReport numberedReport(const QString& title, int pages) {
    PreparedReport report = billReport(title, pages);
    for (int i = 0; i < pages; ++i) {
        TextItem mark;
        mark.rect = QRectF(40, 900, 400, 40);
        mark.text = QStringLiteral("第%1页").arg(i + 1);
        mark.font = reportFont(QStringLiteral("宋体"), 14);
        report.pages[size_t(i)].items.emplace_back(mark);
    }
    return report;
}

// The page marks in the printed document, in order.
QStringList printedPageMarks(const QString& pdf) {
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QStringList marks;
    static const QRegularExpression mark(QStringLiteral("第(\\d+)页"));
    for (auto it = mark.globalMatch(text.output); it.hasNext();)
        marks << it.next().captured(1);
    return marks;
}

// Waits until the queue's backend has kept `count` jobs.
QList<qrx::test::CaptureQueue::Job> waitForJobs(const qrx::test::CaptureQueue& queue, int count) {
    const QDeadlineTimer deadline(60000);
    QList<qrx::test::CaptureQueue::Job> jobs = queue.jobs();
    while (jobs.size() < count && !deadline.hasExpired()) {
        QThread::msleep(100);
        jobs = queue.jobs();
    }
    return jobs;
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QPrinterInfo::availablePrinterNames().contains(CaptureQueue))
            GTEST_SKIP() << "no CUPS scheduler with the " << CaptureQueue.toStdString()
                         << " queue is reachable; run scripts/start-cups (as root) first";
    }
};

} // namespace

TEST_F(PrintTest, TemplatePrinterNamesSelectThatPrinterOrTheDefault) {
    const QString defaultPrinter = QPrinterInfo::defaultPrinter().printerName();
    ASSERT_FALSE(defaultPrinter.isEmpty());
    struct Case {
        QString templatePrinter;
        QString expected;
    };
    for (const Case& c :
         {Case{QStringLiteral("Default"), defaultPrinter}, Case{QString(), defaultPrinter},
          Case{QStringLiteral("  "), defaultPrinter}, Case{QStringLiteral("预设"), defaultPrinter},
          Case{QStringLiteral("Canon LBP2900 on another station"), defaultPrinter}, Case{CaptureQueue, CaptureQueue}})
        EXPECT_EQ(printerFor(c.templatePrinter).printerName(), c.expected) << c.templatePrinter.toStdString();

    // What designers in other languages write for the default printer is the default, not a missing printer.
    for (const QString& name :
         {QStringLiteral("预设"), QStringLiteral("默认"), QStringLiteral("預設"), QStringLiteral("По умолчанию"),
          QStringLiteral("Padrão"), QStringLiteral("Predeterminado"), QStringLiteral("Default"),
          QStringLiteral("default")}) {
        const PrinterChoice choice = choosePrinter(name);
        EXPECT_EQ(choice.queue, defaultPrinter) << name.toStdString();
        EXPECT_FALSE(choice.standsIn) << name.toStdString() << " read as a printer that is not installed";
        EXPECT_TRUE(choice.notice.isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(choosePrinter(QStringLiteral("Canon LBP2900 on another station")).standsIn);
}

TEST_F(PrintTest, TemplatePageNumbersReverseAndDuplexReachThePrintedJob) {
    qrx::test::CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    if (!runTool(QStringLiteral("pdftotext"), {QStringLiteral("-v")}).found)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    struct Case {
        QString pageNumbers;
        bool reverse;
        DuplexMode duplex;
        QStringList printed;
        QString sides; // empty: no sides option, the printer's own setting
    };
    const std::vector<Case> cases{
        {QString(), false, DuplexMode::None, {"1", "2", "3", "4", "5", "6"}, {}},
        {QStringLiteral("1,3-5"), false, DuplexMode::LongEdge, {"1", "3", "4", "5"}, "two-sided-long-edge"},
        {QStringLiteral(" 5-3 , 1"), false, DuplexMode::None, {}, {}}, // a backwards range is no range
        {QStringLiteral("1"), false, DuplexMode::OneSided, {"1"}, "one-sided"},
        {QStringLiteral("4-"), true, DuplexMode::ShortEdge, {"6", "5", "4"}, "two-sided-short-edge"},
        {QStringLiteral("3,1,3"), true, DuplexMode::None, {"3", "1"}, {}},
        {QStringLiteral("9"), false, DuplexMode::None, {}, {}}, // beyond the last page: nothing to print
    };
    int expectedJobs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageNumbers.toStdString());
        PreparedReport report = numberedReport(QStringLiteral("页码 ") + c.pageNumbers, 6);
        report.print.printer = queue.name();
        report.print.pageNumbers = c.pageNumbers;
        report.print.reverse = c.reverse;
        report.print.duplex = c.duplex;
        if (c.printed.isEmpty()) {
            // An impossible selection is a failed print with the template's text, not an empty or whole job.
            try {
                printSilently(report, 1);
                ADD_FAILURE() << "a selection of no page was printed";
            } catch (const qrx::Error& error) {
                EXPECT_TRUE(error.message().contains(c.pageNumbers)) << error.message().toStdString();
            }
            continue;
        }
        printSilently(report, 1);
        const auto jobs = waitForJobs(queue, ++expectedJobs);
        ASSERT_EQ(jobs.size(), expectedJobs);
        EXPECT_EQ(printedPageMarks(jobs.last().pdf), c.printed);
        const QString options = jobs.last().info.value(QStringLiteral("options"));
        if (c.sides.isEmpty())
            EXPECT_FALSE(options.contains(QStringLiteral("sides="))) << options.toStdString();
        else
            EXPECT_TRUE(options.contains(QStringLiteral("sides=") + c.sides)) << options.toStdString();
    }
}

// A queue that takes the job and then cannot print it, and one that an operator paused.
TEST_F(PrintTest, AJobThePrinterDropsAfterTakingItIsAFailedPrint) {
    struct Case {
        const char* what;
        QString policy; // printer-error-policy of the failing queue
    };
    for (const Case& c :
         {Case{"abort-job", QStringLiteral("abort-job")}, Case{"stop-printer", QStringLiteral("stop-printer")}}) {
        SCOPED_TRACE(c.what);
        qrx::test::CaptureQueue queue;
        if (!queue.create(qrx::test::CaptureQueue::Device::Failing))
            GTEST_SKIP() << queue.error().toStdString();
        ASSERT_TRUE(queue.setErrorPolicy(c.policy)) << queue.error().toStdString();
        PreparedReport report = billReport(QStringLiteral("坏打印机 ") + queue.name());
        report.print.printer = queue.name();
        const SilentPrint printed = printSilently(report, 1);
        ASSERT_GT(printed.jobId, 0) << "CUPS took the job";
        // Generous: the job fails within the watch on a quiet machine; on a loaded one the watch may end first.
        JobWatch watch;
        for (int attempt = 0; attempt < 10 && watch.fate != JobFate::Failed; ++attempt)
            watch = confirmSilentPrint(printed);
        ASSERT_EQ(watch.fate, JobFate::Failed);
        EXPECT_TRUE(watch.reason.contains(queue.name())) << watch.reason.toStdString();
        EXPECT_TRUE(watch.reason.contains(QString::number(printed.jobId))) << watch.reason.toStdString();
        // A job left in a stopped queue would print whenever someone resumes it, after the bill was printed again.
        EXPECT_TRUE(queue.pendingJobs().isEmpty()) << queue.pendingJobs().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(PrintTest, AJobWaitingInAPausedQueueIsTakenAndSaidSoAndAGoodJobCompletes) {
    qrx::test::CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    PreparedReport report = billReport(QStringLiteral("暂停 ") + queue.name());
    report.print.printer = queue.name();

    JobWatch done;
    const SilentPrint first = printSilently(report, 1);
    for (int attempt = 0; attempt < 10 && done.fate != JobFate::Completed; ++attempt)
        done = confirmSilentPrint(first);
    EXPECT_EQ(done.fate, JobFate::Completed);
    EXPECT_EQ(waitForJobs(queue, 1).size(), 1);

    ASSERT_TRUE(queue.setEnabled(false));
    const SilentPrint held = printSilently(report, 1);
    EXPECT_TRUE(held.queueStopped);
    const JobWatch paused = confirmSilentPrint(held);
    EXPECT_EQ(paused.fate, JobFate::QueuePaused);
    EXPECT_EQ(queue.pendingJobs().size(), 1) << "the job waits in the queue";
    ASSERT_TRUE(queue.setEnabled(true));
    EXPECT_EQ(waitForJobs(queue, 2).size(), 2) << "and prints once the queue is resumed";
}

TEST_F(PrintTest, SilentPrintReachesTheTemplatesPrinterWithTheCopiesAndReadableChineseText) {
    if (QPrinterInfo::defaultPrinter().printerName() != CaptureQueue)
        GTEST_SKIP() << "the default destination is not " << CaptureQueue.toStdString()
                     << "; run scripts/start-cups to make it so";
    const QString title = QStringLiteral("销售单 ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    PreparedReport report = billReport(title, 2);
    report.pages[1].paperSize = QSizeF(241 * UnitsPerMm, 140 * UnitsPerMm); // wide continuous bill paper
    report.print.printer = QStringLiteral("Default");
    report.print.copies = 1; // the bill's copies win over the template's
    const SilentPrint printed = printSilently(report, 2);
    EXPECT_GT(printed.jobId, 0);
    EXPECT_EQ(printed.printer, CaptureQueue);
    EXPECT_TRUE(printed.missingPrinter.isEmpty());

    const std::optional<CapturedJob> job = waitForJob(title);
    ASSERT_TRUE(job) << "no job titled " << title.toStdString() << " in " << captureFolder().toStdString();
    EXPECT_EQ(job->info.value(QStringLiteral("copies")), QStringLiteral("2"));
    // The job's paper is the first page's; every page keeps its own size in the document.
    EXPECT_TRUE(job->info.value(QStringLiteral("options")).contains(QStringLiteral("media=A4")))
        << job->info.value(QStringLiteral("options")).toStdString();

    const ToolResult text = runTool(QStringLiteral("pdftotext"), {job->pdf, QStringLiteral("-")});
    if (!text.found)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    EXPECT_TRUE(text.output.contains(QStringLiteral("商品名称"))) << text.output.toStdString();
    EXPECT_EQ(text.output.count(QStringLiteral("可口可乐")), 2) << "one page each, copies are the printer's work";
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QStringLiteral("2"), job->pdf});
    EXPECT_TRUE(info.output.simplified().contains(QStringLiteral("Page 1 size: 595 x 842 pts (A4)")))
        << info.output.toStdString();
    EXPECT_TRUE(info.output.simplified().contains(QStringLiteral("Page 2 size: 683 x 397 pts")))
        << info.output.toStdString();
    const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), job->pdf});
    EXPECT_EQ(images.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2 + 2) << images.output.toStdString();

    // The captured job has been read; leave the folder as it was where permitted.
    QFile::remove(job->pdf);
    QFile::remove(QString(job->pdf).replace(QLatin1String(".pdf"), QLatin1String(".info")));
}

TEST_F(PrintTest, AQueueThatRefusesJobsFailsThePrintAndAMissingPrinterIsNamed) {
    qrx::test::CaptureQueue queue;
    if (!queue.create())
        GTEST_SKIP() << queue.error().toStdString();
    PreparedReport report = billReport(QStringLiteral("拒绝 ") + queue.name());
    report.print.printer = queue.name();
    ASSERT_TRUE(queue.setAccepting(false));
    try {
        printSilently(report, 1);
        FAIL() << "a refused job counted as printed";
    } catch (const qrx::Error& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("打印机“%1”未接受打印任务：").arg(queue.name())))
            << error.message().toStdString();
    }
    ASSERT_TRUE(queue.setAccepting(true));
    const SilentPrint accepted = printSilently(report, 1);
    EXPECT_GT(accepted.jobId, 0);
    EXPECT_EQ(accepted.printer, queue.name());
    EXPECT_TRUE(accepted.missingPrinter.isEmpty());

    report.print.printer = QStringLiteral("QRX_NOT_INSTALLED");
    const QByteArray previous = qgetenv("PRINTER");
    qputenv("PRINTER", queue.name().toUtf8()); // this process's default printer
    const SilentPrint elsewhere = printSilently(report, 1);
    previous.isNull() ? qunsetenv("PRINTER") : qputenv("PRINTER", previous);
    EXPECT_EQ(elsewhere.missingPrinter, QStringLiteral("QRX_NOT_INSTALLED"));
    EXPECT_EQ(elsewhere.printer, queue.name());
}

// A scheduler of the test's own with no default destination: a bill never goes to whichever queue is listed first.
TEST(PrintWithoutDefault, SeveralQueuesFailTheOnlyQueuePrintsAndSaysSo) {
    if (qEnvironmentVariableIsSet("QRX_TEST_NO_DEFAULT_CHILD")) {
        PreparedReport report = billReport(QStringLiteral("无默认"));
        report.print.printer = qEnvironmentVariable("QRX_TEST_TEMPLATE_PRINTER");
        try {
            const SilentPrint printed = printSilently(report, 1);
            std::printf("PRINTED[%s] NOTICE[%s] MISSING[%s]\n", qPrintable(printed.printer), qPrintable(printed.notice),
                        qPrintable(printed.missingPrinter));
        } catch (const qrx::Error& error) {
            std::printf("FAILED[%s]\n", qPrintable(error.message()));
        }
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private CUPS scheduler needs root";
    qrx::test::PrivateScheduler scheduler;
    ASSERT_TRUE(scheduler.start()) << scheduler.error().toStdString();
    qrx::test::CaptureQueue first(scheduler.address());
    if (!first.create())
        GTEST_SKIP() << first.error().toStdString();

    struct Case {
        const char* what;
        int queues;
        QString templatePrinter;
        QString printerVariable; // PRINTER in the program's environment
        QString expected;        // "PRINTED[first]…" or "FAILED[…"
    };
    const QString firstName = first.name();
    const std::vector<Case> cases{
        {"one queue, no default",
         1,
         QStringLiteral("Default"),
         {},
         QStringLiteral("PRINTED[%1] NOTICE[未设置默认打印机，已在本机唯一的打印机“%1”上打印] MISSING[]")
             .arg(firstName)},
        {"one queue, the template's printer missing",
         1,
         QStringLiteral("Canon"),
         {},
         QStringLiteral("PRINTED[%1] NOTICE[未设置默认打印机，已在本机唯一的打印机“%1”上打印] MISSING[Canon]")
             .arg(firstName)},
        {"two queues, no default", 2, QStringLiteral("预设"), {}, QStringLiteral("FAILED[未设置默认打印机")},
        {"two queues, PRINTER names none of them", 2, QStringLiteral("Default"), QStringLiteral("QRX_NO_SUCH"),
         QStringLiteral("FAILED[未设置默认打印机")},
        {"two queues, PRINTER names one", 2, QStringLiteral("По умолчанию"), firstName,
         QStringLiteral("PRINTED[%1] NOTICE[] MISSING[]").arg(firstName)},
        {"two queues, the template names one",
         2,
         firstName,
         {},
         QStringLiteral("PRINTED[%1] NOTICE[] MISSING[]").arg(firstName)},
    };
    qrx::test::CaptureQueue second(scheduler.address());
    bool secondMade = false;
    int jobsOnFirst = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.queues == 2 && !secondMade) {
            ASSERT_TRUE(second.create()) << second.error().toStdString();
            secondMade = true;
        }
        QProcessEnvironment environment = scheduler.environment();
        environment.insert(QStringLiteral("QRX_TEST_NO_DEFAULT_CHILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QRX_TEST_TEMPLATE_PRINTER"), c.templatePrinter);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!c.printerVariable.isEmpty())
            environment.insert(QStringLiteral("PRINTER"), c.printerVariable);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=PrintWithoutDefault.SeveralQueuesFailTheOnlyQueuePrintsAndSaysSo")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_TRUE(output.contains(c.expected)) << output.toStdString();
        if (c.expected.startsWith(QLatin1String("PRINTED"))) {
            ++jobsOnFirst;
            EXPECT_EQ(waitForJobs(first, jobsOnFirst).size(), jobsOnFirst);
        }
        EXPECT_TRUE(second.jobs().isEmpty()) << "a bill went to a queue nobody chose";
    }
    EXPECT_EQ(first.jobs().size(), jobsOnFirst);
}

TEST(PrintWithoutScheduler, SilentPrintFailsWithAClearMessage) {
    // libcups reads the server address once per process, so the check runs in a child with no scheduler.
    if (qEnvironmentVariableIsSet("QRX_TEST_NO_CUPS_CHILD")) {
        try {
            printSilently(billReport(QStringLiteral("销售单")), 1);
            FAIL() << "printing without a scheduler did not fail";
        } catch (const qrx::Error& error) {
            EXPECT_EQ(error.message(), QStringLiteral("没有可用的打印机（打印服务未运行或未安装打印机）"));
        }
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QRX_TEST_NO_CUPS_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("CUPS_SERVER"), QDir::temp().filePath(QStringLiteral("qrx-no-cups.sock")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrintWithoutScheduler.SilentPrintFailsWithAClearMessage")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
