// The client's own cost per bill, from a bill in hand to the report-back, for the demo A4 bill (2 data sets,
// 20 lines, one picture) printed to PDF; and the CPU the service takes while it polls an idle server.
// The server answers from memory on 127.0.0.1, so the figures are the client's.
#include "LoopbackServer.h"
#include "core/AppState.h"
#include "core/BillPrinter.h"
#include "core/PrintService.h"
#include "core/TClt_DM1.h"
#include "platform/Base64.h"
#include "platform/Clock.h"
#include "report/render/ReportExport.h"
#include "server/FdJsonWriter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

using qrx::test::LoopbackServer;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QByteArray datacontent(const qrx::MemTable& t) {
    return R"({"result":[{"datacontent":")" + qrx::EncodeBase64(qrx::WriteFdJson(t, QStringLiteral("t"))) +
           R"(","datapage":"1","datacount":"1"}]})";
}

QByteArray billReplies(int index) {
    qrx::MemTable t;
    if (index == 0) {
        std::vector<qrx::FieldDef> f;
        for (const char* n : {"单据编号", "单据日期", "单据类型", "客户名称", "经办人", "部门", "备注", "文件名称"})
            f.push_back({QString::fromUtf8(n), qrx::FieldType::String});
        f.push_back({QStringLiteral("图片"), qrx::FieldType::Blob});
        t.open(f, {{QStringLiteral("XS-BENCH-001"), QStringLiteral("2026-12-14 10:00"), QStringLiteral("销售单"),
                    QStringLiteral("华东商贸有限公司"), QStringLiteral("张三"), QStringLiteral("销售一部"), QString(),
                    QStringLiteral("logo.png"), QVariant()}});
    } else {
        std::vector<qrx::FieldDef> f = {
            {QStringLiteral("行号"), qrx::FieldType::Integer}, {QStringLiteral("商品名称"), qrx::FieldType::String},
            {QStringLiteral("规格"), qrx::FieldType::String},  {QStringLiteral("单位"), qrx::FieldType::String},
            {QStringLiteral("数量"), qrx::FieldType::Float},   {QStringLiteral("单价"), qrx::FieldType::Float},
            {QStringLiteral("金额"), qrx::FieldType::Float},   {QStringLiteral("文件名称"), qrx::FieldType::String},
            {QStringLiteral("图片"), qrx::FieldType::Blob}};
        std::vector<qrx::MemTable::Row> rows;
        for (int i = 1; i <= 20; ++i)
            rows.push_back({qint64(i), QStringLiteral("演示商品%1").arg(i), QStringLiteral("标准"),
                            QStringLiteral("件"), double(i), 9.9, 9.9 * i, QString(), QVariant()});
        t.open(f, rows);
    }
    return datacontent(t);
}

class QuietUi final : public ServiceUi {
public:
    void AddRunLog(RunLogKind, const QString&) override {}
    void ShowStatusBar() override {}
    void ShowServiceState() override {}
    void ShowRunningStatus(const QString&) override {}
    void PrintBill() override {}
    void ShowWaitOverlay(bool, const QString&) override {}
    void ShowInfoMessage(const QString&) override {}
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    Program.AppDir = dir.path();
    for (const char* db : {"cltconcfg.db", "cltgridcfg.db", "cltprintcfg.db"})
        QFile::copy(QStringLiteral(QRX_BENCH_PROGRAM_DIR "/") + QString::fromLatin1(db),
                    dir.filePath(QString::fromLatin1(db)));
    QDir(dir.path()).mkpath(QStringLiteral("Print"));
    QFile::copy(QStringLiteral(QRX_BENCH_SOURCE_DIR "/data/demo/templates/sales_a4.fr3"),
                dir.filePath(QStringLiteral("Print/sales_a4.fr3")));
    sqlite3* db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("cltprintcfg.db")).toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "insert into printcfg (RecID,stylename,MydefineName,PrintFile,flag1,flag2,qty) values "
                 "(1,'A4销售单','演示销售单','sales_a4.fr3',0,0,2)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Pools.PoolConCfg = QStringLiteral("bench_ConCfg");
    Pools.PoolGridCfg = QStringLiteral("bench_GridCfg");
    Pools.PoolPrintCfg = QStringLiteral("bench_PrintCfg");

    QImage picture(120, 45, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QByteArray fileReply = R"({"result":[{"filecontent":")" + qrx::EncodeBase64(png) + R"("}]})";
    const QByteArray head = billReplies(0), lines = billReplies(1);
    const QByteArray emptyTable = [] {
        qrx::MemTable t;
        t.open({{QStringLiteral("cfgvalues"), qrx::FieldType::String}});
        return datacontent(t);
    }();

    LoopbackServer server;
    server.setHandler([&](const LoopbackServer::Request& r) -> LoopbackServer::Answer {
        const QString path = QString::fromStdString(r.path);
        if (path.endsWith(QLatin1String("PR_Print/")))
            return {200, QJsonDocument::fromJson(r.body).object().value(QStringLiteral("flag2")).toInt() == 0 ? head
                                                                                                              : lines};
        if (path.endsWith(QLatin1String("AA_GetFile/")))
            return {200, fileReply};
        if (path.endsWith(QLatin1String("AA_GetPackData/")))
            return {200, emptyTable};
        return {200, R"({"result":[{"msg":"ok"}]})"};
    });
    Server.SrvBaseUrl = server.url("/QRXSrv/5.0/TServerMethods1/");

    TClt_DM1 dm;
    Clt_DM1 = &dm;
    double outputMs = 0;
    const QString pdf = dir.filePath(QStringLiteral("bill.pdf"));
    BillPrinter printer(dm, {[](RunLogKind, const QString&) {},
                             {},
                             [&](const qrx::report::PreparedReport& r, int) {
                                 QElapsedTimer t;
                                 t.start();
                                 qrx::report::exportPdf(r, pdf);
                                 outputMs += double(t.nsecsElapsed()) / 1e6;
                                 return ReportOutput::PrintedJob{};
                             },
                             {}});
    Current.PreviewInsteadOfPrint = false;
    Current.PrintPicFlag = 1;
    Current.CurStyleId = 1;
    Current.CurPrintCopies = 1;

    const int warmup = 3, bills = 30;
    QElapsedTimer total;
    for (int i = 0; i < warmup + bills; ++i) {
        if (i == warmup) {
            total.start();
            outputMs = 0;
        }
        Current.CurBillId = 100 + i;
        Service.ServiceState = ServicePhase::BillFetched;
        printer.PrintBill();
    }
    const double perBill = double(total.nsecsElapsed()) / 1e6 / bills;
    const double output = outputMs / bills;
    std::printf("per bill: %.1f ms (prepare+render+PDF %.1f ms is done by the report engine and exporter; "
                "requests, tables, style and data part %.1f ms)\n",
                perBill, output, perBill - output);
    std::printf("share of the PDF output in the bill: %.0f %%\n", 100.0 * output / perBill);

    // Idle polling: one channel, a server with nothing queued, the real clock.
    Service.ChannelIds = std::vector<int>{1};
    Service.ChannelActIds = std::vector<int>{1};
    Service.ChannelNames = std::vector<QString>{QStringLiteral("前台")};
    Service.ChannelActNames = std::vector<QString>{QStringLiteral("账套")};
    QuietUi ui;
    qrx::Http a, b;
    qrx::MemTable ta, tb;
    PrintService service(ui, {a, ta, b, tb});
    const size_t requestsBefore = server.requests().size();
    service.RequestStart();
    Service.ServiceStopFlag = StopFlag::Run;
    double loopCpu = 0;
    std::thread loop([&] {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        service.ServiceLoop();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        loopCpu = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
    });
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    service.RequestStop();
    loop.join();
    std::printf("idle polling: the service loop's thread %.3f s CPU in %.1f s = %.2f %% of one core "
                "(whole process with the in-process server %.2f %%; %zu requests)\n",
                loopCpu, elapsed, 100.0 * loopCpu / elapsed, 100.0 * cpu / elapsed,
                server.requests().size() - requestsBefore);
    return 0;
}
