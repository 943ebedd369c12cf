#include "core/BillPrinter.h"
#include "LoopbackServer.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/TClt_DM1.h"
#include "platform/Base64.h"
#include "platform/Error.h"
#include "server/FdJsonWriter.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using qrx::test::LoopbackServer;
using qrx::test::TestFolder;

namespace {

QByteArray tinyPng() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray templateText(bool pictureLast) {
    const QByteArray picture =
        R"(<TfrxPictureView Name="Pic" Left="300" Top="0" Width="40" Height="18" DataField="图片" DataSetName="frxDBDataset1"/>)";
    const QByteArray memo =
        R"(<TfrxMemoView Name="Goods" Left="0" Top="0" Width="200" Height="18" Text="[frxDBDataset1.&#34;名称&#34;]"/>)";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.12"><Datasets><item DataSet="frxDBDataset1" DataSetName="frxDBDataset1"/></Datasets>
<TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
<TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="20" Width="718" DataSet="frxDBDataset1" DataSetName="frxDBDataset1" RowCount="0">)" +
           (pictureLast ? memo + picture : picture + memo) + "</TfrxMasterData></TfrxReportPage></TfrxReport>";
}

class BillPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
        Pools.PoolConCfg = QStringLiteral("bill_Pool_Clt_ConCfg_1.3");
        Pools.PoolGridCfg = QStringLiteral("bill_Pool_Clt_GridCfg_1.3");
        Pools.PoolPrintCfg = QStringLiteral("bill_Pool_Clt_PrintCfg_1.3");
        Server.SrvBaseUrl = server.url("/QRXSrv/1.3/TServerMethods1/");
        folder.write(QStringLiteral("Print/pic.fr3"), templateText(false));
        folder.write(QStringLiteral("Print/piclast.fr3"), templateText(true));
        server.setHandler([this](const LoopbackServer::Request& r) { return answer(r); });
        dm = std::make_unique<TClt_DM1>();
        Clt_DM1 = dm.get();
        printer = std::make_unique<BillPrinter>(
            *dm, ReportOutput{[this](RunLogKind kind, const QString& text) { log.emplace_back(int(kind), text); },
                              [this](const qrx::report::PreparedReport& r) { previews.push_back(r.pages.size()); },
                              [this](const qrx::report::PreparedReport& r, int copies) {
                                  if (failPrint)
                                      throw qrx::Error(QStringLiteral("没有可用的打印机"));
                                  prints.emplace_back(int(r.pages.size()), copies);
                                  return printedOn;
                              },
                              [this](const ReportOutput::PrintedJob& job) {
                                  confirmed.push_back(job.jobId);
                                  return jobCheck;
                              }});
        Current.CurBillId = 77;
        Current.CurStyleId = 5;
        Current.CurPrintCopies = 3;
        Service.ServiceState = ServicePhase::BillFetched;
        Current.PrintPicFlag = 1;
        Current.PreviewInsteadOfPrint = false;
    }
    void TearDown() override { Clt_DM1 = nullptr; }

    void style(int qty, int flag1 = 0, int flag2 = 0, const QString& file = QStringLiteral("pic.fr3")) {
        folder.sql(QStringLiteral("cltprintcfg.db"), QStringLiteral("delete from printcfg"));
        folder.sql(
            QStringLiteral("cltprintcfg.db"),
            QStringLiteral("insert into printcfg (RecID,stylename,MydefineName,PrintFile,flag1,flag2,qty) values "
                           "(5,'A4销售单','演示销售单','%1',%2,%3,%4)")
                .arg(file)
                .arg(flag1)
                .arg(flag2)
                .arg(qty));
    }
    QStringList methodCalls(const char* method) const {
        QStringList out;
        for (const auto& r : server.requests())
            if (QString::fromStdString(r.path).endsWith(QLatin1String(method)))
                out << QString::fromUtf8(r.body);
        return out;
    }
    QStringList fileUids() const {
        QStringList out;
        for (const QString& body : methodCalls("AA_GetFile/"))
            out << QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("fileuid")).toString();
        return out;
    }

    QString errorLog() const {
        const QByteArray b = folder.read(TestFolder::todayLog(QStringLiteral("ErrorLog")));
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }

    LoopbackServer::Answer answer(const LoopbackServer::Request& r) {
        const QString path = QString::fromStdString(r.path);
        const QJsonObject req = QJsonDocument::fromJson(r.body).object();
        if (path.endsWith(QLatin1String("PR_Print/"))) {
            const int index = req.value(QStringLiteral("flag2")).toInt();
            if (index == 0 && dataSet1)
                return *dataSet1;
            if (index == 1 && dataSet2)
                return *dataSet2;
            qrx::MemTable t;
            t.open({{QStringLiteral("名称"), qrx::FieldType::String},
                    {QStringLiteral("文件名称"), qrx::FieldType::String},
                    {QStringLiteral("图片"), qrx::FieldType::Blob}},
                   {{QStringLiteral("商品%1").arg(index), QStringLiteral("a.png"), QVariant()},
                    {QStringLiteral("无图"), QString(), QVariant()}});
            return {200, R"({"result":[{"datacontent":")" +
                             qrx::EncodeBase64(qrx::WriteFdJson(t, QStringLiteral("t"))) + R"("}]})"};
        }
        if (path.endsWith(QLatin1String("AA_GetFile/")) && pictureAnswer)
            return *pictureAnswer;
        if (path.endsWith(QLatin1String("AA_GetFile/")))
            return {200, R"({"result":[{"filecontent":")" + qrx::EncodeBase64(tinyPng()) + R"("}]})"};
        if (updateAnswer)
            return *updateAnswer;
        if (updateFailures > 0) {
            --updateFailures;
            return {500, R"({"error":"数据库忙"})"};
        }
        return {200, R"({"result":[{"msg":"ok"}]})"};
    }

    TestFolder folder;
    LoopbackServer server;
    std::unique_ptr<TClt_DM1> dm;
    std::unique_ptr<BillPrinter> printer;
    std::vector<std::pair<int, QString>> log;
    std::vector<size_t> previews;
    std::vector<std::pair<int, int>> prints;
    bool failPrint = false;
    ReportOutput::PrintedJob printedOn{7, QStringLiteral("QRX_CAPTURE"), QString(), QString(), false};
    std::optional<LoopbackServer::Answer> dataSet1; // the server's answer for data set 1 when set
    std::optional<LoopbackServer::Answer> dataSet2; // the server's answer for data set 2 when set
    std::optional<LoopbackServer::Answer> pictureAnswer;
    std::optional<LoopbackServer::Answer> updateAnswer;
    ReportOutput::JobCheck jobCheck; // what the printer does with each job
    std::vector<int> confirmed;      // the jobs watched
    int updateFailures = 0;          // the next "PR_Update/" calls that fail
};

} // namespace

TEST_F(BillPrinterTest, QtyDecidesHowManyDataSetsAreFilled) {
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 5}};
    for (const auto& [qty, filled] : cases) {
        style(qty, 1, 0); // no pictures: only the data sets count here
        const size_t before = methodCalls("PR_Print/").size();
        printer->PrintBill();
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(dm->PrintTable(i)->active(), i <= filled) << "qty " << qty << " data set " << i;
        EXPECT_EQ(methodCalls("PR_Print/").size() - before, size_t(filled)) << "qty " << qty;
    }
}

TEST_F(BillPrinterTest, PictureRules) {
    const struct {
        int flag1, flag2, picFlag;
        const char* file;
        QStringList uids;
    } cases[] = {
        {0, 0, 1, "pic.fr3", {QStringLiteral("a.png")}},
        {0, 0, 2, "pic.fr3", {QStringLiteral("l_a.png")}},
        {1, 0, 1, "pic.fr3", {}},
        {0, 1, 1, "pic.fr3", {}},
        {0, 0, 0, "pic.fr3", {}},
        {0, 0, 1, "piclast.fr3", {}}, // the last component the report owns is never examined
    };
    for (const auto& c : cases) {
        style(1, c.flag1, c.flag2, QString::fromLatin1(c.file));
        Current.PrintPicFlag = c.picFlag;
        const QStringList before = fileUids();
        printer->PrintBill();
        EXPECT_EQ(fileUids().mid(before.size()), c.uids) << c.file << " " << c.flag1 << c.flag2 << c.picFlag;
    }
    style(1);
    Current.PrintPicFlag = 1;
    printer->PrintBill();
    dm->FDM_Print1.first();
    EXPECT_FALSE(dm->FDM_Print1.asBytes(QStringLiteral("图片")).isEmpty()); // the row with a file name got its picture
    dm->FDM_Print1.next();
    EXPECT_TRUE(dm->FDM_Print1.asBytes(QStringLiteral("图片")).isEmpty());
}

TEST_F(BillPrinterTest, PreviewOrSilentPrintThenReportBack) {
    style(1);
    Current.PreviewInsteadOfPrint = true;
    printer->PrintBill();
    EXPECT_EQ(previews.size(), 1u);
    EXPECT_TRUE(prints.empty());
    Current.PreviewInsteadOfPrint = false;
    printer->PrintBill();
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].second, 3);
    const QStringList updates = methodCalls("PR_Update/");
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(
        updates[0],
        QStringLiteral(
            R"({"loginflag":"0","accountid":0,"opid":0,"flag":0,"flag1":0,"flag2":"0","tbid":77,"condition":""})"));
    // The state is the loop's to move on once the bill is done (PrintServiceTest); printing leaves it alone.
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::BillFetched);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], std::make_pair(0, QStringLiteral("A4销售单")));
    const QString request = methodCalls("PR_Print/").first();
    EXPECT_EQ(
        request,
        QStringLiteral(
            R"({"loginflag":"0","accountid":0,"opid":0,"flag":0,"flag1":0,"flag2":0,"tbid":77,"condition":"","srvadr":""})"));
}

TEST_F(BillPrinterTest, MissingStyleIsLoggedAndNotReported) {
    printer->PrintBill();
    EXPECT_EQ(log, (std::vector<std::pair<int, QString>>{{2, QStringLiteral("打印模板丢失")}}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::BillFetched);
}

TEST_F(BillPrinterTest, MissingOrUnreadableTemplateIsNotPrintedNorReported) {
    style(1, 0, 0, QStringLiteral("gone.fr3"));
    printer->PrintBill();
    EXPECT_EQ(log, (std::vector<std::pair<int, QString>>{{2, QStringLiteral("打印模板丢失")}}));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("打印模板文件不存在：gone.fr3")));

    folder.write(QStringLiteral("Print/broken.fr3"), "this is no report template");
    style(1, 0, 0, QStringLiteral("broken.fr3"));
    log.clear();
    printer->PrintBill();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, 1);
    EXPECT_TRUE(log[0].second.startsWith(QStringLiteral("打印失败！详细信息：打印模板无法读取：broken.fr3")))
        << log[0].second.toStdString();
    EXPECT_TRUE(prints.empty());
    EXPECT_TRUE(methodCalls("PR_Print/").isEmpty());
    EXPECT_TRUE(methodCalls("PR_Update/").isEmpty());
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::BillFetched);
}

TEST_F(BillPrinterTest, ABillIsPrintedWholeOrNotAtAll) {
    const QByteArray garbage = qrx::EncodeBase64("not a data set");
    const struct {
        const char* what;
        LoopbackServer::Answer answer;
        const char* reason;
    } cases[] = {
        {"HTTP error with a page", {500, "<html>Internal Server Error</html>"}, "HTTP 500"},
        {"not JSON", {200, "<html>busy</html>"}, "无法识别"},
        {"empty result", {200, R"({"result":[]})"}, ""},
        {"no payload", {200, R"({"result":[{"msg":"ok"}]})"}, "datacontent"},
        {"bad Base64", {200, R"({"result":[{"datacontent":"@@@@"}]})"}, ""},
        {"unreadable data set", {200, R"({"result":[{"datacontent":")" + garbage + R"("}]})"}, ""},
    };
    style(2, 1, 0);
    for (const auto& c : cases) {
        dataSet2 = c.answer;
        log.clear();
        const QString errorsBefore = errorLog();
        printer->PrintBill();
        EXPECT_TRUE(prints.empty()) << c.what;
        EXPECT_TRUE(methodCalls("PR_Update/").isEmpty()) << c.what;
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].first, 1) << c.what;
        EXPECT_TRUE(log[0].second.startsWith(QStringLiteral("打印失败！详细信息：打印数据2获取失败：")))
            << c.what << " " << log[0].second.toStdString();
        EXPECT_TRUE(log[0].second.contains(QString::fromUtf8(c.reason)))
            << c.what << " " << log[0].second.toStdString();
        const QString logged = errorLog().mid(errorsBefore.size());
        EXPECT_TRUE(logged.contains(QStringLiteral(R"(请求：PR_Print/ {"loginflag":"0")")) &&
                    logged.contains(QStringLiteral(R"("flag2":1,"tbid":77)")))
            << c.what << " " << logged.toStdString();
        EXPECT_EQ(Service.ServiceState.load(), ServicePhase::BillFetched) << c.what;
    }

    // A data set the server answers with no rows is not a failure, nor is a readable answer with another status.
    dataSet2 = LoopbackServer::Answer{200, R"({"result":[{"datacontent":""}]})"};
    printer->PrintBill();
    EXPECT_EQ(prints.size(), 1u);
    EXPECT_EQ(methodCalls("PR_Update/").size(), 1);
    dataSet2.reset();
    LoopbackServer::Request first;
    first.path = "/QRXSrv/1.3/TServerMethods1/PR_Print/";
    first.body = R"({"flag2":0})";
    dataSet1 = answer(first);
    dataSet1->status = 500;
    printer->PrintBill();
    EXPECT_EQ(prints.size(), 2u);
    EXPECT_EQ(dm->FDM_Print1.recordCount(), 2) << "the payload of a 500 answer loads";
    EXPECT_EQ(methodCalls("PR_Update/").size(), 2);
}

// The report's answer: only a transport failure or an HTTP error leaves the bill unreported.
TEST_F(BillPrinterTest, TheReportCountsWhenTheServerAnswersWithSuccess) {
    struct Case {
        const char* what;
        LoopbackServer::Answer answer;
        bool reported;
    };
    const Case cases[] = {
        {"msg", {200, R"({"result":[{"msg":"ok"}]})"}, true},
        {"no msg", {200, R"({"result":[{"code":"1"}]})"}, true},
        {"204", {204, ""}, true},
        {"error status with msg", {500, R"({"result":[{"msg":"ok"}]})"}, false},
        {"not found", {404, "<html>Not Found</html>"}, false},
    };
    style(1, 1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        updateAnswer = c.answer;
        log.clear();
        Current.CurBillId = Current.CurBillId + 1; // a new bill each time: a journaled one would not print again
        printer->PrintBill();
        ASSERT_FALSE(log.empty());
        const bool failed = log.back().second.startsWith(QStringLiteral("打印结果回报失败！"));
        EXPECT_EQ(!failed, c.reported) << log.back().second.toStdString();
    }
}

// Pictures: an answer that cannot be read is a failure like a server out of reach; only an empty "filecontent"
// means the server has no such picture.
TEST_F(BillPrinterTest, APictureAnswerThatCannotBeReadPrintsNothing) {
    struct Case {
        const char* what;
        LoopbackServer::Answer answer;
        bool printed;
    };
    const Case cases[] = {
        {"HTML", {200, "<html>busy</html>"}, false},
        {"empty array", {200, R"({"result":[]})"}, false},
        {"no filecontent", {200, R"({"result":[{"msg":"none"}]})"}, false},
        {"bad Base64", {200, R"({"result":[{"filecontent":"@@@"}]})"}, false},
        {"HTML with an error status", {502, "<html>Bad Gateway</html>"}, false},
        {"empty filecontent", {200, R"({"result":[{"filecontent":""}]})"}, true},
        {"picture with an error status",
         {500, R"({"result":[{"filecontent":")" + qrx::EncodeBase64(tinyPng()) + R"("}]})"},
         true},
    };
    style(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictureAnswer = c.answer;
        log.clear();
        prints.clear();
        const qsizetype updates = methodCalls("PR_Update/").size();
        const QString errorsBefore = errorLog();
        printer->PrintBill();
        EXPECT_EQ(prints.size(), c.printed ? 1u : 0u);
        EXPECT_EQ(methodCalls("PR_Update/").size(), updates + (c.printed ? 1 : 0));
        ASSERT_FALSE(log.empty());
        if (!c.printed) {
            EXPECT_EQ(log.back().first, 1);
            EXPECT_TRUE(log.back().second.startsWith(QStringLiteral("打印失败！详细信息：图片a.png获取失败：")))
                << log.back().second.toStdString();
            EXPECT_TRUE(errorLog().mid(errorsBefore.size()).contains(QStringLiteral("请求：AA_GetFile/")));
        }
    }
}

// The first data set empty: the blank bill still prints, and both logs say which bill and why.
TEST_F(BillPrinterTest, AnEmptyFirstDataSetPrintsAndIsSaid) {
    style(2, 1, 0);
    Current.CurBillCode = QStringLiteral("XS-0077");
    for (const char* payload : {R"({"result":[{"datacontent":""}]})", "rows"}) {
        SCOPED_TRACE(payload);
        if (QByteArray(payload) == "rows") {
            qrx::MemTable t;
            t.open({{QStringLiteral("名称"), qrx::FieldType::String}}, std::vector<qrx::MemTable::Row>{});
            dataSet1 = LoopbackServer::Answer{200, R"({"result":[{"datacontent":")" +
                                                       qrx::EncodeBase64(qrx::WriteFdJson(t, QStringLiteral("t"))) +
                                                       R"("}]})"};
        } else {
            dataSet1 = LoopbackServer::Answer{200, payload};
        }
        log.clear();
        prints.clear();
        printer->PrintBill();
        EXPECT_EQ(prints.size(), 1u);
        const QString notice = QStringLiteral("单据XS-0077（tbid 77）的数据集1为空，打印出的单据没有数据");
        EXPECT_NE(std::find(log.begin(), log.end(), std::make_pair(2, notice)), log.end());
        EXPECT_TRUE(errorLog().contains(notice));
        Current.CurBillId = 77;
    }
    dataSet1.reset();
    log.clear();
    printer->PrintBill();
    for (const auto& entry : log)
        EXPECT_FALSE(entry.second.contains(QStringLiteral("数据集1为空")));
}

// The printer's fate of an accepted job: dropped = not printed, not reported; waiting in a paused queue = printed,
// reported, and said; the only printer standing in for the default is said once.
TEST_F(BillPrinterTest, AJobThePrinterDropsIsNotReportedAndAPausedQueueIsSaid) {
    style(1, 1, 0);
    jobCheck = {ReportOutput::JobCheck::Fate::Failed, QStringLiteral("打印机“QRX_CAPTURE”未能打印（任务 7 已中止）")};
    printer->PrintBill();
    EXPECT_EQ(confirmed, std::vector<int>{7});
    EXPECT_TRUE(methodCalls("PR_Update/").isEmpty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              std::make_pair(1, QStringLiteral("打印失败！详细信息：打印机“QRX_CAPTURE”未能打印（任务 7 已中止）")));

    jobCheck = {ReportOutput::JobCheck::Fate::WaitsInPausedQueue, QStringLiteral("Paused")};
    log.clear();
    printer->PrintBill();
    EXPECT_EQ(methodCalls("PR_Update/").size(), 1);
    const auto paused =
        std::make_pair(2, QStringLiteral("打印机“QRX_CAPTURE”已暂停，打印任务 7 在队列中等待，请恢复打印机（Paused）"));
    EXPECT_EQ(log, (std::vector<std::pair<int, QString>>{paused, {0, QStringLiteral("A4销售单")}}));
    EXPECT_TRUE(errorLog().contains(paused.second));

    jobCheck = {};
    printedOn.notice = QStringLiteral("未设置默认打印机，已在本机唯一的打印机“QRX_CAPTURE”上打印");
    log.clear();
    for (int bill = 0; bill < 3; ++bill) {
        Current.CurBillId = 100 + bill;
        printer->PrintBill();
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), std::make_pair(2, printedOn.notice)), 1) << "said once";
    EXPECT_EQ(methodCalls("PR_Update/").size(), 4);

    Current.PreviewInsteadOfPrint = true; // a preview is no job to watch
    confirmed.clear();
    printer->PrintBill();
    EXPECT_TRUE(confirmed.empty());
}

TEST_F(BillPrinterTest, AServerOutOfReachOrTooSlowPrintsNothing) {
    style(1, 1, 0);
    dm->NHP_Print.setResponseTimeout(300);
    server.hold(); // the data request gets no answer in time
    printer->PrintBill();
    server.release();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].second.contains(QStringLiteral("timed out"))) << log[0].second.toStdString();

    Server.SrvBaseUrl = QStringLiteral("http://127.0.0.1:1/QRXSrv/1.3/TServerMethods1/"); // nothing listens there
    log.clear();
    printer->PrintBill();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].second.startsWith(QStringLiteral("打印失败！详细信息：打印数据1获取失败：")))
        << log[0].second.toStdString();
    EXPECT_TRUE(prints.empty());
    EXPECT_TRUE(methodCalls("PR_Update/").isEmpty());
}

TEST_F(BillPrinterTest, APictureServerOutOfReachPrintsNothing) {
    style(1);
    dm->NHP_File1.setResponseTimeout(300);
    server.setHandler([this](const LoopbackServer::Request& r) {
        if (QString::fromStdString(r.path).endsWith(QLatin1String("AA_GetFile/")))
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        return answer(r);
    });
    printer->PrintBill();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].second.startsWith(QStringLiteral("打印失败！详细信息：图片a.png获取失败：")))
        << log[0].second.toStdString();
    EXPECT_TRUE(prints.empty());
    EXPECT_TRUE(methodCalls("PR_Update/").isEmpty());
}

TEST_F(BillPrinterTest, ABillWhoseReportFailedIsReportedAgainNotPrintedTwice) {
    style(1);
    updateFailures = 1;
    printer->PrintBill();
    ASSERT_EQ(prints.size(), 1u);
    ASSERT_EQ(methodCalls("PR_Update/").size(), 1);
    EXPECT_EQ(log.back().first, 2);
    EXPECT_TRUE(log.back().second.startsWith(QStringLiteral("打印结果回报失败！详细信息：服务器回复 HTTP 500")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral(R"(请求：PR_Update/ {"loginflag":"0")")));

    // The server offers the bill again, to the program started anew.
    printer = std::make_unique<BillPrinter>(
        *dm, ReportOutput{[this](RunLogKind kind, const QString& text) { log.emplace_back(int(kind), text); },
                          {},
                          [this](const auto&, int) {
                              prints.emplace_back(0, 0);
                              return printedOn;
                          },
                          {}});
    printer->PrintBill();
    EXPECT_EQ(prints.size(), 1u) << "printed twice";
    EXPECT_EQ(methodCalls("PR_Update/").size(), 2);
    EXPECT_EQ(log.back(), std::make_pair(2, QStringLiteral("单据已打印，已重新回报打印结果")));
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::BillFetched);

    // Once reported it is forgotten: the server may queue the bill to be printed again.
    printer->PrintBill();
    EXPECT_EQ(prints.size(), 2u);
}

TEST_F(BillPrinterTest, ATemplatePrinterNotInstalledIsSaidInBothLogs) {
    style(1);
    printedOn.missingPrinter = QStringLiteral("前台打印机");
    printer->PrintBill();
    const auto notice = std::make_pair(2, QStringLiteral("打印机“前台打印机”未安装，已在“QRX_CAPTURE”上打印"));
    EXPECT_EQ(log, (std::vector<std::pair<int, QString>>{{0, QStringLiteral("A4销售单")}, notice}));
    EXPECT_TRUE(errorLog().contains(notice.second));
    EXPECT_EQ(methodCalls("PR_Update/").size(), 1);
}

// A template past the engine's bounds prints nothing and ends like any template that cannot be loaded: the
// error log says why, and the bill is neither printed nor reported.
TEST_F(BillPrinterTest, HostileTemplateIsLoggedAndNotReported) {
    const QByteArray page = R"(<TfrxReport><TfrxReportPage Name="Page1">)";
    struct Case {
        QByteArray text;
        const char* logged;
    } cases[] = {
        {page + QByteArray("<a>").repeated(100000), "nested deeper than"},
        {page + R"(<TfrxMasterData Name="D" Height="20" RowCount="2000000000"/></TfrxReportPage></TfrxReport>)",
         "the report is not prepared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        folder.write(QStringLiteral("Print/hostile.fr3"), c.text);
        style(1, 0, 0, QStringLiteral("hostile.fr3"));
        log.clear();
        prints.clear();
        const qsizetype updates = methodCalls("PR_Update/").size();
        printer->PrintBill();
        EXPECT_TRUE(prints.empty());
        EXPECT_EQ(methodCalls("PR_Update/").size(), updates);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].first, 1);
        EXPECT_TRUE(log[0].second.startsWith(QStringLiteral("打印失败！详细信息："))) << log[0].second.toStdString();
        EXPECT_TRUE(errorLog().contains(QLatin1String(c.logged))) << errorLog().right(300).toStdString();
        EXPECT_EQ(Service.ServiceState.load(), ServicePhase::BillFetched);
    }
}

TEST_F(BillPrinterTest, APrintFailureIsNotReportedAsPrinted) {
    style(1);
    failPrint = true;
    printer->PrintBill();
    EXPECT_TRUE(methodCalls("PR_Update/").isEmpty());
    ASSERT_EQ(log.size(), 1u); // "成功" only once the printer took the bill
    EXPECT_EQ(log[0].first, 1);
    EXPECT_EQ(log[0].second, QStringLiteral("打印失败！详细信息：没有可用的打印机"));
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::BillFetched);
}

TEST_F(BillPrinterTest, StoppedServiceStaysStoppedAfterPrinting) {
    style(1);
    Service.ServiceState = ServicePhase::Stopped;
    Service.ServiceStopFlag = StopFlag::StopRequested;
    printer->PrintBill();
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped);
    Service.ServiceStopFlag = StopFlag::Run;
}

// The journal holds the bill from the moment the printer took it until the server took its report, so a kill
// while the report is under way leaves its trace.
TEST_F(BillPrinterTest, TheBillIsJournaledBeforeItsReportGoesOut) {
    style(1);
    std::optional<bool> journaledDuringReport;
    server.setHandler([&](const LoopbackServer::Request& r) {
        if (QString::fromStdString(r.path).endsWith(QLatin1String("PR_Update/")))
            journaledDuringReport = PrintJournal(folder.path(), folder.file(QStringLiteral("data")))
                                        .find(BillPrinter::JournalServer(), 0, 77)
                                        .has_value();
        return answer(r);
    });
    printer->PrintBill();
    ASSERT_EQ(prints.size(), 1u);
    ASSERT_TRUE(journaledDuringReport);
    EXPECT_TRUE(*journaledDuringReport);
    EXPECT_FALSE(dm->Journal.find(BillPrinter::JournalServer(), 0, 77)) << "kept after the report went through";
    EXPECT_FALSE(
        PrintJournal(folder.path(), folder.file(QStringLiteral("data"))).find(BillPrinter::JournalServer(), 0, 77));
}

// Neither the program folder nor the user's data folder takes the journal: the bills are still printed and
// reported, and the run log says so once.
TEST_F(BillPrinterTest, AJournalThatCanBeWrittenNowhereIsSaidOnce) {
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder.file(QStringLiteral("xdg")).toUtf8());
    // A folder where the file should be: no write can replace it, not even as root.
    QDir().mkpath(folder.file(QStringLiteral("PrintJournal.json")));
    QDir().mkpath(folder.file(QStringLiteral("xdg/qrx/PrintJournal.json")));
    printer.reset();
    dm.reset();
    dm = std::make_unique<TClt_DM1>();
    Clt_DM1 = dm.get();
    printer = std::make_unique<BillPrinter>(
        *dm, ReportOutput{[this](RunLogKind kind, const QString& text) { log.emplace_back(int(kind), text); },
                          {},
                          [this](const auto&, int copies) {
                              prints.emplace_back(0, copies);
                              return printedOn;
                          },
                          {}});
    style(1);
    updateFailures = 1;
    printer->PrintBill();
    Current.CurBillId = 78;
    printer->PrintBill();
    previous.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", previous);
    EXPECT_EQ(prints.size(), 2u);
    EXPECT_EQ(methodCalls("PR_Update/").size(), 2);
    int said = 0;
    for (const auto& [kind, text] : log)
        if (text.startsWith(QStringLiteral("打印记录无法保存"))) {
            ++said;
            EXPECT_EQ(kind, 1);
            EXPECT_TRUE(text.contains(folder.file(QStringLiteral("xdg/qrx/PrintJournal.json")))) << text.toStdString();
        }
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("打印记录文件无法写入")));
}
