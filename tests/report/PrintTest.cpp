#include "CaptureQueue.h"
#include "RenderFixtures.h"
#include "platform/Error.h"
#include "report/print/ReportPrinter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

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
