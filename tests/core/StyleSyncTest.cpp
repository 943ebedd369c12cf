#include "core/StyleSync.h"
#include "CountedServiceJobs.h"
#include "LoopbackServer.h"
#include "RecordingMessages.h"
#include "ServerProcess.h"
#include "SmallDisk.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/TClt_DM1.h"
#include "core/TemplatePath.h"
#include "core/shared/ErrorLog.h"
#include "core/shared/Messages.h"
#include "core/ui/MainStyleSyncUi.h"
#include "core/ui/TFrm_Main.h"
#include "core/ui/TFrm_WaitLoading1.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <mutex>

using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

const QString kOverlayText = QStringLiteral("正在同步打印样式，请稍候......");

QString failedText(int failed) {
    return StyleSync::SyncOutcomeText(failed, 0, ErrorLogFolder());
}

// Records what the jobs show, in order, as short texts.
class RecordingUi final : public StyleSyncUi {
public:
    void SetIndicator(int index, bool on) override {
        add(QStringLiteral("indicator %1 %2").arg(index).arg(on ? QStringLiteral("on") : QStringLiteral("off")));
    }
    void ShowSyncableCount(int count) override { add(QStringLiteral("count %1").arg(count)); }
    void AddRunLog(RunLogKind kind, const QString& message) override {
        add(QStringLiteral("log %1 ").arg(int(kind)) + message);
    }
    void ShowWaitOverlay(bool show, const QString& text) override {
        add(show ? QStringLiteral("overlay ") + text : QStringLiteral("overlay off"));
    }
    void ShowInfoMessage(const QString& text) override { add(QStringLiteral("message ") + text); }

    QStringList takeEvents() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    void add(const QString& event) {
        std::lock_guard lock(m_mutex);
        m_events << event;
    }
    std::mutex m_mutex;
    QStringList m_events;
};

// The reference server with the demo styles 1 "sales_a4.fr3" and 2 "receipt_58.fr3" (published 2024-05-01
// 09:30:00 and 09:35:00), serving templates from a folder of this test; the program folder and its data module.
class StyleSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
        Current.CurAccountId = 3; // the last poll's account set and operator go with file requests and error-log lines
        Current.CurOperatorId = 4;
        Pools.PoolConCfg = QStringLiteral("sync_Pool_Clt_ConCfg_1.3");
        Pools.PoolGridCfg = QStringLiteral("sync_Pool_Clt_GridCfg_1.3");
        Pools.PoolPrintCfg = QStringLiteral("sync_Pool_Clt_PrintCfg_1.3");
        for (const char* name : {"sales_a4.fr3", "receipt_58.fr3", "label.fr3", "o'brien.fr3"})
            writeFile(templates.filePath(QString::fromUtf8(name)), templateBytes(QString::fromUtf8(name)));
        server = std::make_unique<ServerProcess>(QStringList{QStringLiteral("--templates"), templates.path()});
        ASSERT_TRUE(server->start()) << qPrintable(server->error());
        Server.SrvBaseUrl = server->methodUrl(QString());
        dm = std::make_unique<TClt_DM1>();
        Clt_DM1 = dm.get();
        sync = std::make_unique<StyleSync>(ui, *dm, client, styleList);
    }
    void TearDown() override {
        sync.reset();
        dm.reset();
        Service.ServiceState = ServicePhase::Stopped;
    }

    static QByteArray templateBytes(const QString& name) {
        return QByteArrayLiteral("<?xml version=\"1.0\"?><TfrxReport Name=\"") + name.toUtf8() +
               QByteArrayLiteral("\"/>");
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray admin(const QString& path, const QJsonObject& body = {}, bool post = true) {
        qrx::Http http;
        const QString url = server->baseUrl() + path;
        return post ? http.post(url, QJsonDocument(body).toJson(QJsonDocument::Compact)).body : http.get(url).body;
    }
    void addStyle(qint64 id, const QString& file, const QString& posted = QStringLiteral("2024-05-02 10:00:00")) {
        admin(QStringLiteral("/admin/style"), {{QStringLiteral("RecID"), id},
                                               {QStringLiteral("stylename"), QStringLiteral("样式%1").arg(id)},
                                               {QStringLiteral("PrintFile"), file},
                                               {QStringLiteral("qty"), 1},
                                               {QStringLiteral("postdatetime"), posted}});
    }
    // The request bodies of one server method, in order.
    QStringList requests(const QString& method) {
        QStringList bodies;
        const QJsonArray journal = QJsonDocument::fromJson(admin(QStringLiteral("/admin/requests"), {}, false)).array();
        for (const QJsonValue& v : journal)
            if (v[QStringLiteral("method")].toString().startsWith(method))
                bodies << v[QStringLiteral("body")].toString();
        return bodies;
    }
    QStringList requestedFiles() {
        QStringList files;
        for (const QString& body : requests(QStringLiteral("AA_GetFile")))
            files << QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("fileuid")).toString();
        return files;
    }
    void localSql(const QString& statement) { folder.sql(QStringLiteral("cltprintcfg.db"), statement); }
    void addLocal(int id, const QString& file, const QString& postedSql) {
        localSql(
            QStringLiteral("insert into printcfg (RecID, stylename, DefaultName, MydefineName, PrintFile, curno, "
                           "flag1, flag2, qty, defaultstyle, remark, postop, postaccountid, postdatetime) values "
                           "(%1, '本地', '本地标题', '本地自定义', '%2', 9, 7, 8, 5, 0, '本地备注', '本地人', 33, %3)")
                .arg(id)
                .arg(file, postedSql));
    }
    qrx::MemTable localRows() {
        const auto lock = dm->LockPrintCfg();
        qrx::SqliteQuery query(dm->Con_Print);
        query.setSql(QStringLiteral("select * from printcfg order by RecID"));
        query.open();
        qrx::MemTable rows;
        rows.copyFrom(query.result());
        return rows;
    }
    QList<qint64> localIds() {
        QList<qint64> ids;
        qrx::MemTable rows = localRows();
        for (rows.first(); !rows.eof(); rows.next())
            ids << rows.asLargeInt(QStringLiteral("RecID"));
        return ids;
    }
    QString errorLog() const {
        const QByteArray b = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog")));
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }
    QByteArray printFile(const QString& name) const { return folder.read(QStringLiteral("Print/") + name); }
    // A synchronisation and the count it starts after success.
    QStringList syncAndRecount(bool forced) {
        sync->StartSyncPrintStyles(forced);
        sync->WaitForJobs();
        return ui.takeEvents();
    }

    // The program folder on a small disk of its own, which a test can fill (in the system's temporary folder when
    // no disk can be mounted).
    qrx::test::SmallDisk disk{"size=8m"};
    TestFolder folder{true, disk.mounted() ? disk.path() : QString()};
    QTemporaryDir templates;
    std::unique_ptr<ServerProcess> server;
    RecordingUi ui;
    qrx::Http client;
    qrx::MemTable styleList{QStringLiteral("FDM_Print")};
    std::unique_ptr<TClt_DM1> dm;
    std::unique_ptr<StyleSync> sync;
};

} // namespace

TEST_F(StyleSyncTest, ThreeNewStylesAreCountedInstalledAndThenNoLongerCounted) {
    addStyle(3, QStringLiteral("label.fr3"));
    sync->RefreshSyncableCount();
    EXPECT_EQ(ui.takeEvents(), QStringList({QStringLiteral("indicator 0 on"), QStringLiteral("count 3"),
                                            QStringLiteral("indicator 0 off")}));
    EXPECT_EQ(requests(QStringLiteral("PR_Warn")),
              QStringList(QStringLiteral(R"({"loginflag":"0","accountid":"-1","opid":"-3"})")));

    const QStringList events = syncAndRecount(false);
    EXPECT_EQ(events.mid(0, 3), QStringList({QStringLiteral("overlay ") + kOverlayText, QStringLiteral("overlay off"),
                                             QStringLiteral("message 同步成功！")}));
    EXPECT_EQ(events.mid(3), QStringList({QStringLiteral("indicator 0 on"), QStringLiteral("count 0"),
                                          QStringLiteral("indicator 0 off")}));
    EXPECT_EQ(requests(QStringLiteral("AA_GetFile")).value(0),
              QStringLiteral(R"({"loginflag":"0","accountid":3,"opid":4,"fileflag":"2","fileuid":"sales_a4.fr3"})"));

    EXPECT_EQ(localIds(), QList<qint64>({1, 2, 3}));
    for (const char* name : {"sales_a4.fr3", "receipt_58.fr3", "label.fr3"})
        EXPECT_EQ(printFile(QString::fromUtf8(name)), templateBytes(QString::fromUtf8(name))) << name;
    // An appended row takes every listed column from the server.
    qrx::MemTable rows = localRows();
    rows.first();
    EXPECT_EQ(rows.asString(QStringLiteral("stylename")), QStringLiteral("A4销售单"));
    EXPECT_EQ(rows.asString(QStringLiteral("DefaultName")), QStringLiteral("销售单"));
    EXPECT_EQ(rows.asString(QStringLiteral("MydefineName")), QStringLiteral("Quorix演示公司销售单"));
    EXPECT_EQ(rows.asString(QStringLiteral("PrintFile")), QStringLiteral("sales_a4.fr3"));
    EXPECT_EQ(rows.asInteger(QStringLiteral("curno")), 1);
    EXPECT_EQ(rows.asInteger(QStringLiteral("qty")), 2);
    EXPECT_TRUE(rows.asBoolean(QStringLiteral("defaultstyle")));
    EXPECT_EQ(rows.asString(QStringLiteral("remark")), QStringLiteral("A4纵向，带商品图片和条码"));
    EXPECT_EQ(rows.asString(QStringLiteral("postop")), QStringLiteral("管理员"));
    EXPECT_EQ(rows.asInteger(QStringLiteral("postaccountid")), 1);
    EXPECT_EQ(rows.asString(QStringLiteral("postdatetime")), QStringLiteral("2024-05-01 09:30:00"));
    rows.next();
    EXPECT_EQ(rows.asInteger(QStringLiteral("flag1")), 1);
}

TEST_F(StyleSyncTest, LocalPublicationTimeDecidesWhetherAStyleIsUpdated) {
    struct Case {
        const char* name;
        const char* localPosted; // SQL literal
        bool counted;
    };
    const Case cases[] = {
        {"equal", "'2024-05-01 09:30:00'", false},
        {"one second older", "'2024-05-01 09:29:59'", true},
        {"empty", "''", true},
        {"missing", "NULL", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        localSql(QStringLiteral("delete from printcfg"));
        QFile::remove(folder.file(QStringLiteral("Print/sales_a4.fr3")));
        addLocal(1, QStringLiteral("sales_a4.fr3"), QString::fromUtf8(c.localPosted));
        addLocal(2, QStringLiteral("receipt_58.fr3"), QStringLiteral("'2024-05-01 09:35:00'"));

        sync->RefreshSyncableCount();
        EXPECT_TRUE(ui.takeEvents().contains(QStringLiteral("count %1").arg(c.counted ? 1 : 0)));
        EXPECT_TRUE(syncAndRecount(false).contains(QStringLiteral("message 同步成功！")));

        qrx::MemTable rows = localRows();
        ASSERT_EQ(rows.recordCount(), 2);
        rows.first();
        EXPECT_EQ(printFile(QStringLiteral("sales_a4.fr3")).isEmpty(), !c.counted);
        if (c.counted) { // the six columns follow the server; the rest stays local
            EXPECT_EQ(rows.asString(QStringLiteral("stylename")), QStringLiteral("A4销售单"));
            EXPECT_EQ(rows.asString(QStringLiteral("MydefineName")), QStringLiteral("Quorix演示公司销售单"));
            EXPECT_TRUE(rows.asBoolean(QStringLiteral("defaultstyle")));
            EXPECT_EQ(rows.asString(QStringLiteral("remark")), QStringLiteral("A4纵向，带商品图片和条码"));
            EXPECT_EQ(rows.asString(QStringLiteral("postop")), QStringLiteral("管理员"));
            EXPECT_EQ(rows.asString(QStringLiteral("postdatetime")), QStringLiteral("2024-05-01 09:30:00"));
        } else {
            EXPECT_EQ(rows.asString(QStringLiteral("stylename")), QStringLiteral("本地"));
        }
        EXPECT_EQ(rows.asString(QStringLiteral("DefaultName")), QStringLiteral("本地标题"));
        EXPECT_EQ(rows.asInteger(QStringLiteral("curno")), 9);
        EXPECT_EQ(rows.asInteger(QStringLiteral("flag1")), 7);
        EXPECT_EQ(rows.asInteger(QStringLiteral("flag2")), 8);
        EXPECT_EQ(rows.asInteger(QStringLiteral("qty")), 5);
        EXPECT_EQ(rows.asInteger(QStringLiteral("postaccountid")), 33);
    }
}

TEST_F(StyleSyncTest, AStyleWithoutContentIsSkippedAndStillCounted) {
    addStyle(3, QStringLiteral("missing.fr3"));
    sync->RefreshSyncableCount();
    ui.takeEvents();
    const QStringList events = syncAndRecount(false);
    EXPECT_TRUE(events.contains(QStringLiteral("message ") + failedText(1)));
    EXPECT_TRUE(errorLog().contains(
        QStringLiteral("[n_pc_common_10013] [0_3_4] 服务器没有返回打印样式文件 missing.fr3 的内容（文件不存在）")));
    EXPECT_TRUE(events.contains(QStringLiteral("count 1")));
    EXPECT_EQ(localIds(), QList<qint64>({1, 2}));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Print/missing.fr3"))));
}

TEST_F(StyleSyncTest, ForcedSynchronisationReinstallsEveryListedStyleAndKeepsOrphanFiles) {
    addLocal(1, QStringLiteral("sales_a4.fr3"), QStringLiteral("'2024-05-01 09:30:00'")); // up to date
    addLocal(7, QStringLiteral("orphan.fr3"), QStringLiteral("'2024-01-01 00:00:00'"));
    folder.write(QStringLiteral("Print/orphan.fr3"), "orphan");
    addStyle(3, QStringLiteral("missing.fr3"));
    sync->RefreshSyncableCount();
    ui.takeEvents();

    EXPECT_TRUE(syncAndRecount(true).contains(QStringLiteral("message ") + failedText(1)));
    EXPECT_EQ(localIds(), QList<qint64>({1, 2}));
    EXPECT_EQ(printFile(QStringLiteral("sales_a4.fr3")), templateBytes(QStringLiteral("sales_a4.fr3")));
    EXPECT_EQ(printFile(QStringLiteral("orphan.fr3")), QByteArray("orphan"));
    qrx::MemTable rows = localRows();
    rows.first();
    EXPECT_EQ(rows.asString(QStringLiteral("DefaultName")), QStringLiteral("销售单")); // appended anew
    EXPECT_TRUE(sync->ForceSync());
}

TEST_F(StyleSyncTest, SynchronisingAfterAFailedCountReportsTheFailure) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "ordinary");
        localSql(QStringLiteral("delete from printcfg"));
        addLocal(1, QStringLiteral("sales_a4.fr3"), QStringLiteral("'2024-05-01 09:30:00'"));
        Server.SrvBaseUrl = QStringLiteral("http://127.0.0.1:1/QRXSrv/5.0/TServerMethods1/"); // nothing listens
        sync->RefreshSyncableCount();
        EXPECT_EQ(ui.takeEvents(), QStringList({QStringLiteral("indicator 0 on"), QStringLiteral("log 2 请配置服务器"),
                                                QStringLiteral("count 0"), QStringLiteral("indicator 0 off")}));

        const QStringList events = syncAndRecount(forced);
        ASSERT_EQ(events.size(), 3); // no count follows a failure
        EXPECT_TRUE(events[2].startsWith(QStringLiteral("message 同步失败！详细信息：FDM_Print: ")));
        EXPECT_EQ(localIds().size(), forced ? 0 : 1);
        EXPECT_TRUE(errorLog().contains(QStringLiteral("] [n_pc_common_10014] [0_3_4] FDM_Print: ")));
    }
}

TEST_F(StyleSyncTest, AStyleAddedAfterTheCountWaitsForTheNextCount) {
    sync->RefreshSyncableCount();
    ui.takeEvents();
    addStyle(3, QStringLiteral("label.fr3"));
    const QStringList events = syncAndRecount(false);
    EXPECT_TRUE(events.contains(QStringLiteral("count 1")));
    EXPECT_EQ(localIds(), QList<qint64>({1, 2}));
    EXPECT_FALSE(requestedFiles().contains(QStringLiteral("label.fr3")));
}

TEST_F(StyleSyncTest, ServerFileNamesAreBoundAndKeptInsideThePrintFolder) {
    addStyle(3, QStringLiteral("o'brien.fr3"));
    addStyle(4, QStringLiteral("../x.fr3"));
    addStyle(5, QStringLiteral("/tmp/x.fr3"));
    sync->RefreshSyncableCount();
    EXPECT_TRUE(ui.takeEvents().contains(QStringLiteral("count 5")));

    const QStringList events = syncAndRecount(false);
    EXPECT_TRUE(events.contains(QStringLiteral("message ") + failedText(2)));
    EXPECT_TRUE(events.contains(QStringLiteral("count 2"))); // the refused ones stay to be synchronised
    EXPECT_EQ(localIds(), QList<qint64>({1, 2, 3}));
    EXPECT_EQ(printFile(QStringLiteral("o'brien.fr3")), templateBytes(QStringLiteral("o'brien.fr3")));
    // Refused before any request: nothing asked for, nothing written beside the program folder.
    EXPECT_EQ(requestedFiles(), QStringList({QStringLiteral("sales_a4.fr3"), QStringLiteral("receipt_58.fr3"),
                                             QStringLiteral("o'brien.fr3")}));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("x.fr3"))));
    EXPECT_EQ(errorLog().count(QStringLiteral("[n_pc_common_10013]")), 2);
    EXPECT_TRUE(errorLog().contains(QStringLiteral("../x.fr3")));
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Print"))).entryList(QDir::Files).size(), 3); // no temporary left
}

// Templates that could not be installed are counted in the closing box, each with its error-log line; a name
// from the server that would forge error-log lines stays on one line.
TEST_F(StyleSyncTest, TheBoxSaysHowManyTemplatesFailedAndTheErrorLogHasEach) {
    const QString forged =
        QStringLiteral("x.fr3\r\n[2026-01-01 00:00:00] [A_10000] [0_-1_0] 伪造") + QChar(0) + QStringLiteral(".fr3");
    addStyle(3, QStringLiteral("../x.fr3"));                           // refused name
    addStyle(4, QString(100, QChar(0x957F)) + QStringLiteral(".fr3")); // 300 bytes: too long for the file system
    addStyle(5, QStringLiteral("missing.fr3"));                        // no content
    addStyle(6, forged);                                               // refused, with control characters
    sync->RefreshSyncableCount();
    EXPECT_TRUE(ui.takeEvents().contains(QStringLiteral("count 6")));

    const QStringList events = syncAndRecount(false);
    EXPECT_TRUE(events.contains(QStringLiteral("message ") + failedText(4)))
        << events.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(events.contains(QStringLiteral("message 同步成功！")));
    EXPECT_TRUE(events.contains(QStringLiteral("count 4")));
    EXPECT_EQ(localIds(), QList<qint64>({1, 2}));
    const QString log = errorLog();
    EXPECT_EQ(log.count(QStringLiteral("[n_pc_common_10013] [0_3_4] ")), 4);
    EXPECT_EQ(log.count(QStringLiteral("\r\n")), 4);      // one line each
    EXPECT_EQ(log.count(QStringLiteral("[A_10000]")), 1); // only inside the escaped name
    EXPECT_TRUE(log.contains(QStringLiteral("x.fr3\\r\\n[2026-01-01 00:00:00] [A_10000] [0_-1_0] 伪造\\x00.fr3")));

    // Downloads that fail outright (the server stops answering) count the same way.
    localSql(QStringLiteral("delete from printcfg"));
    sync->RefreshSyncableCount();
    ui.takeEvents();
    client.setResponseTimeout(300);
    admin(QStringLiteral("/admin/stop-answering"));
    const QStringList stalled = syncAndRecount(false);
    admin(QStringLiteral("/admin/resume-answering"));
    EXPECT_TRUE(stalled.contains(QStringLiteral("message ") + failedText(6)))
        << stalled.join(QLatin1Char('|')).toStdString();
}

// A full disk: a template that cannot be written keeps its old bytes, its row is not marked current, and the box
// says so; with room again, the next synchronisation installs it.
TEST_F(StyleSyncTest, AFullDiskKeepsTheOldTemplateAndItsRowIsNotMarkedCurrent) {
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QByteArray oldTemplate = "<?xml version=\"1.0\"?><TfrxReport Name=\"old\"/>";
    folder.write(QStringLiteral("Print/sales_a4.fr3"), oldTemplate);
    addLocal(1, QStringLiteral("sales_a4.fr3"), QStringLiteral("'2020-01-01 00:00:00'"));
    writeFile(templates.filePath(QStringLiteral("sales_a4.fr3")),
              QByteArray(64 * 1024, ' ') + templateBytes(QStringLiteral("sales_a4.fr3")));
    sync->RefreshSyncableCount();
    EXPECT_TRUE(ui.takeEvents().contains(QStringLiteral("count 2")));
    WriteErrorLog(QStringLiteral("A_10000"), QStringLiteral("the log has its page")); // room for a few lines

    disk.fill();
    const QStringList events = syncAndRecount(false);
    EXPECT_TRUE(events.contains(QStringLiteral("message ") + failedText(2)))
        << events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(printFile(QStringLiteral("sales_a4.fr3")), oldTemplate);
    EXPECT_EQ(localIds(), QList<qint64>({1})); // receipt_58.fr3 neither written nor added
    qrx::MemTable rows = localRows();
    rows.first();
    EXPECT_TRUE(rows.asString(QStringLiteral("postdatetime")).startsWith(QStringLiteral("2020-01-01")));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("磁盘空间不足")));
    EXPECT_TRUE(events.contains(QStringLiteral("count 2")));

    disk.unfill();
    EXPECT_TRUE(syncAndRecount(false).contains(QStringLiteral("message 同步成功！")));
    EXPECT_TRUE(printFile(QStringLiteral("sales_a4.fr3")).endsWith(templateBytes(QStringLiteral("sales_a4.fr3"))));
}

// With a folder where the error log cannot be written, the box says that the details could not be kept.
TEST_F(StyleSyncTest, TheBoxSaysWhenTheErrorLogCouldNotKeepTheDetails) {
    folder.write(QStringLiteral("ErrorLog"), "a file where the log folder belongs");
    addStyle(3, QStringLiteral("missing.fr3"));
    sync->RefreshSyncableCount();
    ui.takeEvents();
    const QStringList events = syncAndRecount(false);
    EXPECT_TRUE(events.contains(QStringLiteral("message ") + StyleSync::SyncOutcomeText(1, 1, ErrorLogFolder())))
        << events.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(StyleSync::SyncOutcomeText(1, 1, ErrorLogFolder()).contains(QStringLiteral("详细信息未能保存")));
    EXPECT_TRUE(failedText(1).contains(folder.file(QStringLiteral("ErrorLog"))));
}

// Every way one template download can fail: false and one error-log line naming the template.
TEST(DownloadStyleFileTest, EachFailureIsLoggedWithTheTemplateName) {
    TestFolder folder;
    resetAppState();
    Program.AppDir = folder.path();
    qrx::test::LoopbackServer server;
    Server.SrvBaseUrl = server.url("/QRXSrv/5.0/TServerMethods1/");
    const QString longName = QString(100, QChar(0x957F)) + QStringLiteral(".fr3");
    const struct {
        const char* what;
        QString name;
        int status;
        QByteArray reply;
        const char* logged;
    } cases[] = {
        {"bad Base64", QStringLiteral("a.fr3"), 200, R"({"result":[{"filecontent":"PD9*eG1s"}]})", "Invalid Base64"},
        {"empty content", QStringLiteral("a.fr3"), 200, R"({"result":[{"msg":"文件不存在","filecontent":""}]})",
         "服务器没有返回打印样式文件 a.fr3 的内容（文件不存在）"},
        {"no answer object", QStringLiteral("a.fr3"), 500, "<html>Internal error</html>",
         "服务器对打印样式文件 a.fr3 的应答格式不正确"},
        {"missing member", QStringLiteral("a.fr3"), 200, R"({"result":[{"msg":"ok"}]})", "filecontent"},
        {"name too long to write", longName, 200, R"({"result":[{"filecontent":"PD94bWw+"}]})", "无法写入文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(folder.file(TestFolder::todayLog(QStringLiteral("ErrorLog"))));
        server.answer(c.status, c.reply);
        qrx::Http client;
        EXPECT_FALSE(StyleSync::DownloadStyleFile(client, c.name));
        const QByteArray b = folder.read(TestFolder::todayLog(QStringLiteral("ErrorLog")));
        const QString log = QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
        EXPECT_EQ(log.count(QStringLiteral("[n_pc_common_10013]")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
    }
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Print"))).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(TemplatePathTest, NamesThatCouldLeaveThePrintFolderAreRefused) {
    TestFolder folder;
    Program.AppDir = folder.path();
    QDir().mkpath(folder.file(QStringLiteral("Print")));
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"sales_a4.fr3", true},
        {"o'brien 样式.fr3", true},
        {"a..b.fr3", true},
        {"CONSOLE.fr3", true},
        {"", false},
        {" ", false},
        {".", false},
        {"..", false},
        {"../x.fr3", false},
        {"/tmp/x.fr3", false},
        {"a\\b.fr3", false},
        {"C:x.fr3", false},
        {"CON", false},
        {"nul.fr3", false},
        {"COM1.fr3", false},
        {"lpt9", false},
        {"a\nb.fr3", false},
    };
    for (const auto& c : cases) {
        const auto path = ResolveTemplatePath(QString::fromUtf8(c.name));
        EXPECT_EQ(path.has_value(), c.accepted) << c.name;
        if (path) {
            EXPECT_EQ(*path, folder.path() + QStringLiteral("/Print/") + QString::fromUtf8(c.name));
        }
    }
    // A link planted in the folder must not carry a write elsewhere.
    QFile::link(folder.file(QStringLiteral("outside.fr3")), folder.file(QStringLiteral("Print/link.fr3")));
    QFile::link(folder.file(QStringLiteral("Print/sales_a4.fr3")), folder.file(QStringLiteral("Print/inner.fr3")));
    EXPECT_FALSE(ResolveTemplatePath(QStringLiteral("link.fr3")));
    folder.write(QStringLiteral("Print/sales_a4.fr3"), "x");
    EXPECT_TRUE(ResolveTemplatePath(QStringLiteral("inner.fr3")));
}

TEST_F(StyleSyncTest, MainWindowButtonsAskThenSynchroniseAndAreRefusedWhileTheServiceRuns) {
    qrx::test::RecordingMessages messages;
    CountedServiceJobs serviceJobs;
    auto styleSync = std::make_unique<MainStyleSync>();
    auto window = std::make_unique<TFrm_Main>(&serviceJobs);
    styleSync->attach(*window); // starts the count
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->syncStylesButton->text() == QStringLiteral("可同步打印样式(2)"); }));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->styleSyncIndicator->isHidden() && !window->styleSyncIndicator->animating(); }));
    EXPECT_EQ(window->SyncableCount, 2);

    Service.ServiceState = ServicePhase::Running;
    window->syncStylesButton->click();
    window->forceSyncStylesButton->click();
    EXPECT_EQ(messages.infos, QStringList(2, QStringLiteral("当前已开启打印服务，请先停止服务！")));
    EXPECT_TRUE(messages.questions.isEmpty());

    Service.ServiceState = ServicePhase::Stopped;
    messages.infos.clear();
    window->syncStylesButton->click(); // answered No
    messages.answer = true;
    window->forceSyncStylesButton->click();
    EXPECT_EQ(messages.questions,
              QStringList({QStringLiteral("是否确定可同步打印样式？"),
                           QStringLiteral("是否确定强制同步打印样式？确定后将覆盖当前所有样式，请慎重！")}));
    EXPECT_TRUE(window->ForceSync);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->syncStylesButton->text() == QStringLiteral("可同步打印样式(0)"); }));
    EXPECT_EQ(messages.infos, QStringList(QStringLiteral("同步成功！")));
    EXPECT_EQ(localIds(), QList<qint64>({1, 2}));

    styleSync.reset(); // its jobs end before the window goes
    window.reset();
    InstallMessageService(nullptr);
}
