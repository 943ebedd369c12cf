/*
 * Tests ServerConnector::ConnectToServer, the job behind the connection dialog, with FakeDialog
 * standing in for the ConnectionTarget and recording what the job reads, fills, shows and closes.
 * Each test gets a fresh TestFolder with a program started by StartConnectionTestProgram. It
 * points the dialog's inputs at a LoopbackServer with canned replies or at a ServerProcess
 * reference server, runs an attempt, and checks the dialog's messages, the srvcfg table in
 * cltconcfg.db, the global Server state, config.ini and the TClt_DM1 cloud fields. The free
 * helpers for version and port text, help text and host lookup are tested directly. Some tests
 * then build a PrintService and call LoadServerConfig to see what a later service start reads from
 * the stored row.
 */
#include "core/ServerConnector.h"
#include "ConnectionTestProgram.h"
#include "LoopbackServer.h"
#include "ServerProcess.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/PrintService.h"
#include "core/TClt_DM1.h"
#include "platform/IniFile.h"
#include "platform/Sqlite.h"
#include "server/FdJsonWriter.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>

using qrx::test::LoopbackServer;
using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

// The dialog as the job sees it; the fills change the inputs as the dialog's edits would.
class FakeDialog final : public ConnectionTarget {
public:
    // ReadInputs returns this and FillServerEdits rewrites it, so a fill changes what any later
    // read returns.
    ConnectionInputs inputs;
    bool openedAtStartup = false;
    // Set by MarkTried; once set, FirstAutomaticAttempt answers false even when the dialog was
    // opened at startup.
    bool tried = false;
    int fills = 0;
    QStringList messages;
    QStringList overlay; // "on" / "off"
    // Counts only the calls whose flag is 0; other flags add nothing.
    int focusCalls = 0;
    bool closed = false;

    ConnectionInputs ReadInputs() override { return inputs; }
    bool FirstAutomaticAttempt() override { return openedAtStartup && !tried; }
    void MarkTried() override { tried = true; }
    void ShowConnectingOverlay(bool show) override { overlay << (show ? "on" : "off"); }
    void FillServerEdits(double version, int mode, const QString& address, int port, const QString& verifyCode,
                         const QString& accessCode) override {
        ++fills;
        // Formatting with 'g' and 15 digits turns a stored 5.0 into "5", which is the text
        // FirstAutomaticAttempt checks for after a fill.
        inputs.versionText = QString::number(version, 'g', 15);
        inputs.mode = mode;
        inputs.address = address;
        inputs.portText = QString::number(port);
        inputs.verifyCode = verifyCode;
        inputs.accessCode = accessCode;
    }
    void ShowInfoMessage(const QString& text) override { messages << text; }
    void FocusVersionEdit(int flag) override { focusCalls += flag == 0; }
    void CloseAfterSuccess() override { closed = true; }
};

class ServerConnectorTest : public ::testing::Test {
protected:
    // The program is kept for the whole test because attempts write into its fields, such as
    // CloudCode and the cloud dates.
    void SetUp() override { dm = StartConnectionTestProgram(folder); }

    // Inputs that reach the server on the port.
    static ConnectionInputs typed(int port, const QString& version = QStringLiteral("5")) {
        ConnectionInputs in;
        in.versionText = version;
        in.mode = 0;
        in.address = QStringLiteral("127.0.0.1");
        in.portText = QString::number(port);
        return in;
    }
    void runAttempt() {
        // A new connector is built for each attempt, so anything that lasts between attempts lives
        // in the dialog, the globals or the database.
        ServerConnector connector(dialog);
        connector.ConnectToServer();
    }
    // Opens the connection named by Pools.PoolConCfg and copies the result into a MemTable, so the
    // rows outlive the query and connection that go out of scope here.
    qrx::MemTable srvcfg() const {
        qrx::SqliteConnection connection;
        connection.setConnectionDefName(Pools.PoolConCfg);
        connection.open();
        qrx::SqliteQuery query(connection);
        query.setSql(QStringLiteral("select * from srvcfg"));
        query.open();
        qrx::MemTable rows;
        rows.copyFrom(query.result());
        return rows;
    }
    // The values text is pasted into the SQL as is and must follow the listed column order, from
    // srvver to srv_act_dbver.
    void storeRow(const QString& values) const {
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into srvcfg (srvver,srvflag,srvname,srvport,srvpwd,srvcloudcode,srv_version,"
                                  "srv_sys_dbver,srv_act_dbver) values (") +
                       values + QLatin1Char(')'));
    }
    QString errorLog() const {
        const QByteArray b = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog")));
        // The log file is read as UTF-16 code units; halving the byte count drops any odd trailing
        // byte.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }
    static void startServer(ServerProcess& server) { ASSERT_TRUE(server.start()) << server.error().toStdString(); }
    static QJsonArray journal(const ServerProcess& server) {
        qrx::Http http;
        // The reference server's /admin/requests lists the requests it received as a JSON array;
        // tests read each element's "body".
        return QJsonDocument::fromJson(http.get(server.baseUrl() + QStringLiteral("/admin/requests")).body).array();
    }

    TestFolder folder;
    std::unique_ptr<TClt_DM1> dm;
    // Tests reset the dialog with *dialog = FakeDialog(), which changes the shared object in place
    // rather than replacing the pointer.
    std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();
};

// Answers "AA_LinkSrv/" with the body given and "AA_GetLoginData/" with a second one.
void answerMethods(LoopbackServer& server, const QByteArray& link, const QByteArray& login = {}) {
    // The path decides the reply: a path containing AA_GetLoginData gets login, and every other
    // path gets link.
    server.setHandler([link, login](const LoopbackServer::Request& r) {
        return LoopbackServer::Answer{200, r.path.find("AA_GetLoginData") != std::string::npos ? login : link};
    });
}

// A connection test reply that passes every check: linkstatus "ok", all three version keys as
// integers, srv_cloudflag 0, and srv_status and srv_pwd both "1".
const QByteArray kLinkOk = R"({"result":[{"linkstatus":"ok","srv_version":5,"srv_sys_dbver":2,"srv_act_dbver":3,)"
                           R"("srv_cloudflag":0,"srv_status":"1","srv_pwd":"1"}]})";

} // namespace

// A version takes any number text after trimming ("5.00", " 6.4 ", "-1"). A port takes only
// integer text, so " 80" gives 80 but "5.00" and "80.5" give nothing. Neither accepts a comma
// decimal, letters, empty text or "inf", and neither checks ranges, as -1 shows.
TEST(ConnectionInputRules, VersionAndPortTexts) {
    const struct {
        const char* text;
        std::optional<double> version;
        std::optional<int> port;
    } cases[] = {
        {"5", 5.0, 5},
        {"5.00", 5.0, std::nullopt},
        {" 6.4 ", 6.4, std::nullopt},
        {" 80", 80.0, 80},
        {"80.5", 80.5, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {"-1", -1.0, -1},
        {"inf", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadVersionNumber(QString::fromLatin1(c.text)), c.version) << c.text;
        EXPECT_EQ(ReadPortNumber(QString::fromLatin1(c.text)), c.port) << c.text;
    }
}

TEST(ConnectionHelp, SevenLinesWithEmptyLinesBetween) {
    const QString help = ConnectionHelpText();
    // Seven paragraphs separated by blank CRLF lines, with no line break after the last.
    EXPECT_EQ(help.split(QStringLiteral("\r\n\r\n")),
              QStringList({QStringLiteral("连接服务器失败！"), QStringLiteral("可能原因："),
                           QStringLiteral("1、服务器程序未运行或已停止服务；"), QStringLiteral("2、软件版本不正确；"),
                           QStringLiteral("3、IP/域名不正确；"), QStringLiteral("4、验证码不正确。"),
                           QStringLiteral("建议：请检查是否正确配置！")}));
    EXPECT_FALSE(help.endsWith(QLatin1Char('\n')));
}

TEST_F(ServerConnectorTest, ColumnIsAddedBeforeAnythingElseAlsoWhenTheAttemptFails) {
    // One attempt fails before any request (an unreadable version), one at the request (nothing listens).
    for (const QString& version : {QString(), QStringLiteral("5")}) {
        // The column is dropped again on each pass because the previous attempt added it back.
        folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("ALTER TABLE srvcfg DROP COLUMN srvcloudcode"));
        ASSERT_FALSE(srvcfg().hasField(QStringLiteral("srvcloudcode")));
        dialog->inputs = typed(1, version);
        runAttempt();
        EXPECT_TRUE(srvcfg().hasField(QStringLiteral("srvcloudcode"))) << version.toStdString();
        EXPECT_EQ(dialog->messages.value(0), ConnectionHelpText());
        dialog->messages.clear();
    }
}

TEST_F(ServerConnectorTest, FirstAutomaticAttempt) {
    ServerProcess server;
    startServer(server);
    const QString port = QString::number(server.port());

    // Empty table: the dialog's empty version cannot be read; nothing is sent, nothing stored.
    dialog->openedAtStartup = true;
    // Nothing is stored, so nothing is filled in, and the dialog's empty version text cannot be
    // read. The attempt shows the help once, focuses the version edit once and turns the overlay
    // on and then off, without sending anything.
    runAttempt();
    EXPECT_EQ(dialog->messages, QStringList(ConnectionHelpText()));
    EXPECT_EQ(dialog->fills, 0);
    EXPECT_TRUE(dialog->tried);
    EXPECT_EQ(dialog->focusCalls, 1);
    EXPECT_EQ(dialog->overlay, QStringList({QStringLiteral("on"), QStringLiteral("off")}));
    EXPECT_TRUE(journal(server).isEmpty());
    EXPECT_EQ(srvcfg().recordCount(), 0);

    // Stored row, first attempt: the row is shown and used.
    storeRow(QStringLiteral("5.0,0,'127.0.0.1',") + port + QStringLiteral(",'','',5,1,1"));
    *dialog = FakeDialog();
    dialog->openedAtStartup = true;
    runAttempt();
    EXPECT_EQ(dialog->fills, 1);
    EXPECT_EQ(dialog->inputs.versionText, QStringLiteral("5"));
    EXPECT_EQ(dialog->inputs.portText, port);
    EXPECT_TRUE(dialog->closed);

    // A later attempt uses what was typed since.
    dialog->closed = false;
    // The dialog is now marked as tried, so the typed port 1 is used rather than the stored row,
    // and the attempt fails without another fill.
    dialog->inputs.portText = QStringLiteral("1");
    runAttempt();
    EXPECT_EQ(dialog->fills, 1);
    EXPECT_FALSE(dialog->closed);
    EXPECT_EQ(dialog->messages, QStringList(ConnectionHelpText()));
}

// Non-JSON shows a fixed failure text. A body that is not an object, or whose first element is not
// an object, is shown as the raw body. Other shape faults, a missing key or a non-integer version
// show the help text, and a linkstatus other than "ok" is shown as it is. The "service first" case
// reads its array from a member named "other", so the first member is used whatever its name, and
// srv_status "0" wins over srv_pwd "0".
TEST_F(ServerConnectorTest, ReplyOfTheConnectionTest) {
    LoopbackServer server;
    const QByteArray notObject = R"(["ok"])";
    const QByteArray firstNotObject = R"({"result":[1]})";
    const struct {
        const char* name;
        QByteArray reply;
        QString message;
    } cases[] = {
        {"not JSON", "<html>busy</html>", QStringLiteral("连接服务器失败！")},
        {"not an object", notObject, QString::fromLatin1(notObject)},
        {"element 0 not an object", firstNotObject, QString::fromLatin1(firstNotObject)},
        {"no member", "{}", ConnectionHelpText()},
        {"first member not an array", R"({"result":{}})", ConnectionHelpText()},
        {"empty array", R"({"result":[]})", ConnectionHelpText()},
        {"linkstatus refused",
         R"({"result":[{"linkstatus":"版本不符","srv_version":5,"srv_sys_dbver":1,"srv_act_dbver":1,"srv_cloudflag":0}]})",
         QStringLiteral("版本不符")},
        {"missing key", R"({"result":[{"linkstatus":"ok","srv_version":5,"srv_sys_dbver":1,"srv_act_dbver":1}]})",
         ConnectionHelpText()},
        {"not an integer",
         R"({"result":[{"linkstatus":"ok","srv_version":"五","srv_sys_dbver":1,"srv_act_dbver":1,"srv_cloudflag":0}]})",
         ConnectionHelpText()},
        {"service first",
         R"({"other":[{"linkstatus":"ok","srv_version":5,"srv_sys_dbver":1,"srv_act_dbver":1,)"
         R"("srv_cloudflag":0,"srv_status":"0","srv_pwd":"0"}]})",
         QStringLiteral("服务器还未开启服务，请先开启！")},
        {"wrong code",
         R"({"result":[{"linkstatus":"ok","srv_version":5,"srv_sys_dbver":1,"srv_act_dbver":1,)"
         R"("srv_cloudflag":0,"srv_status":"1","srv_pwd":"0"}]})",
         QStringLiteral("您填写的验证码不正确，请重新输入！")},
    };
    for (const auto& c : cases) {
        answerMethods(server, c.reply);
        *dialog = FakeDialog();
        dialog->inputs = typed(server.port());
        runAttempt();
        EXPECT_EQ(dialog->messages, QStringList(c.message)) << c.name;
        EXPECT_FALSE(dialog->closed) << c.name;
        // Every refusal leaves srvcfg empty and the server unconfigured.
        EXPECT_EQ(srvcfg().recordCount(), 0) << c.name;
        EXPECT_FALSE(Server.ServerConfigured) << c.name;
    }
    // The versions of a refused reply are kept all the same.
    EXPECT_EQ(Server.SrvVersion, 5);
}

TEST_F(ServerConnectorTest, ReferenceServerRefusals) {
    const struct {
        QStringList options;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--stopped"), QStringLiteral("--verify-code"), QStringLiteral("right")},
         "服务器还未开启服务，请先开启！"},
        {{QStringLiteral("--verify-code"), QStringLiteral("right")}, "您填写的验证码不正确，请重新输入！"},
    };
    for (const auto& c : cases) {
        ServerProcess server(c.options);
        startServer(server);
        *dialog = FakeDialog();
        dialog->inputs = typed(server.port());
        dialog->inputs.verifyCode = QStringLiteral("wrong");
        runAttempt();
        // The stopped server also gets a wrong code but answers with the service message, so the
        // service state is checked before the code.
        EXPECT_EQ(dialog->messages, QStringList(QString::fromUtf8(c.message)));
        EXPECT_EQ(srvcfg().recordCount(), 0);
    }
}

namespace {
// PrintService needs a ServiceUi to be built; every callback here does nothing, since only
// LoadServerConfig is called.
struct NoServiceUi final : ServiceUi {
    void AddRunLog(RunLogKind, const QString&) override {}
    void ShowStatusBar() override {}
    void ShowServiceState() override {}
    void ShowRunningStatus(const QString&) override {}
    void PrintBill() override {}
    void ShowWaitOverlay(bool, const QString&) override {}
    void ShowInfoMessage(const QString&) override {}
};
} // namespace

TEST_F(ServerConnectorTest, SuccessWithVersionTextFiveUntilTheNextServiceStart) {
    ServerProcess server;
    startServer(server);
    // Two successes against the same server: one with a product row chosen, which writes 64, 6.4
    // and 6064 to config.ini, and one without, which writes -1 for each.
    for (const bool chosen : {true, false}) {
        *dialog = FakeDialog();
        dialog->inputs = typed(server.port());
        dialog->inputs.verifyCode = QString(); // the reference server's default code
        dialog->inputs.accessCode = QStringLiteral("access");
        if (chosen)
            dialog->inputs.product = MakeProductRow(64, 6.4, 6064);
        runAttempt();
        ASSERT_TRUE(dialog->closed) << dialog->messages.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(dialog->messages.isEmpty());
        // Right after success, the address uses the version text exactly as typed ("5").
        EXPECT_EQ(Server.SrvBaseUrl.get(),
                  QStringLiteral("http://127.0.0.1:%1/QRXSrv/5/TServerMethods1/").arg(server.port()));
        EXPECT_TRUE(Server.ServerConfigured);
        EXPECT_EQ(Server.SrvVer, 5.0);
        EXPECT_EQ(dm->CloudCode.get(), QStringLiteral("access"));

        const qrx::IniFile ini(folder.file(QStringLiteral("config.ini")));
        // The default 0 makes a missing key fail the check, since neither expected value is 0.
        EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("Soft_ID"), 0), chosen ? 64 : -1);
        EXPECT_EQ(ini.readFloat(QStringLiteral("Other"), QStringLiteral("Soft_ID_Ver"), 0), chosen ? 6.4 : -1.0);
        EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("Soft_ID_Port"), 0), chosen ? 6064 : -1);
    }
    const qrx::MemTable rows = srvcfg();
    ASSERT_EQ(rows.recordCount(), 1); // the second success edited the row
    EXPECT_EQ(rows.asString(QStringLiteral("srvcloudcode")), QStringLiteral("access"));
    EXPECT_EQ(rows.asInteger(QStringLiteral("srv_version")), 5);
    // The file holds the codes: its owner alone may read it.
    EXPECT_EQ(std::filesystem::status(folder.file(QStringLiteral("cltconcfg.db")).toStdString()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    NoServiceUi ui;
    qrx::Http http;
    qrx::MemTable table;
    PrintService service(ui, {http, table, http, table});
    service.LoadServerConfig();
    // LoadServerConfig rebuilds the address from the stored srvver 5.0, so it now reads "5.0"
    // instead of the typed "5".
    EXPECT_EQ(Server.SrvBaseUrl.get(),
              QStringLiteral("http://127.0.0.1:%1/QRXSrv/5.0/TServerMethods1/").arg(server.port()));
}

// The account name is what is stored; every service start looks its address up again.
TEST_F(ServerConnectorTest, AccountNameIsLookedUpAndStoredAsTyped) {
    ServerProcess server;
    startServer(server);
    // The lookup site is the reference server, whose answer sends both accounts to 127.0.0.1.
    Program.OfficialSiteUrl = server.baseUrl();
    const struct {
        int mode;
        const char* account;
    } cases[] = {{2, "quorixdemo"}, {-1, "演示帐号"}};
    for (const auto& c : cases) {
        *dialog = FakeDialog();
        dialog->inputs = typed(server.port());
        dialog->inputs.mode = c.mode;
        dialog->inputs.address = QString::fromUtf8(c.account);
        runAttempt();
        ASSERT_TRUE(dialog->closed) << c.account << dialog->messages.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Server.SrvName.get(), QString::fromUtf8(c.account));
        EXPECT_EQ(Server.SrvFlag, c.mode);
        EXPECT_TRUE(Server.SrvBaseUrl.get().startsWith(QStringLiteral("http://127.0.0.1:"))) << c.account;
        const qrx::MemTable rows = srvcfg();
        EXPECT_EQ(rows.asString(QStringLiteral("srvname")), QString::fromUtf8(c.account));
        EXPECT_EQ(rows.asInteger(QStringLiteral("srvflag")), c.mode);

        NoServiceUi ui;
        qrx::Http http;
        qrx::MemTable table;
        PrintService service(ui, {http, table, http, table});
        // Clearing the address first means the expected address can only come from
        // LoadServerConfig.
        Server.SrvBaseUrl = QString();
        service.LoadServerConfig();
        EXPECT_EQ(Server.SrvBaseUrl.get(),
                  QStringLiteral("http://127.0.0.1:%1/QRXSrv/5.0/TServerMethods1/").arg(server.port()))
            << c.account;
        EXPECT_EQ(Server.SrvName.get(), QString::fromUtf8(c.account));
    }
}

// ConnectionHost with mode 2 asks the site. The answer must contain "ip:" followed by a plain
// host, and text before "ip:" is allowed. An error answer, an empty host, or a host followed by a
// path or query gives WanIpFailedText. With mode 1 the address is returned unchanged.
TEST_F(ServerConnectorTest, LookupAnswers) {
    LoopbackServer site;
    Program.OfficialSiteUrl = QStringLiteral("http://127.0.0.1:%1").arg(site.port());
    const QString failed = QString::fromUtf16(WanIpFailedText);
    const struct {
        QByteArray answer;
        QString host;
    } cases[] = {
        {"ip:1.2.3.4", QStringLiteral("1.2.3.4")}, {"ok ip:srv.example.com", QStringLiteral("srv.example.com")},
        {"error:account not registered", failed},  {"ip:", failed},
        {"ip:1.2.3.4/steal?x=", failed}, // only a host may become the host
    };
    for (const auto& c : cases) {
        site.answer(200, c.answer);
        EXPECT_EQ(ConnectionHost(2, QStringLiteral("A")), c.host) << c.answer.constData();
    }
    EXPECT_EQ(site.lastRequest().path, "/api/getwanip.php");
    EXPECT_EQ(ConnectionHost(1, QStringLiteral("srv.example.com")), QStringLiteral("srv.example.com"));
    // The account name is percent-encoded as UTF-8, with the space, "&" and "=" escaped so they
    // cannot split the query; the other parameters are fixed.
    EXPECT_EQ(WanIpLookupUrl(QStringLiteral("演示 a&b=c")),
              Program.OfficialSiteUrl.get() +
                  QStringLiteral("/api/getwanip.php?type=2&softid=1&version=1.3&accountname="
                                 "%E6%BC%94%E7%A4%BA%20a%26b%3Dc"));
    // An empty account name uses getmywanip.php with no query at all.
    EXPECT_EQ(WanIpLookupUrl(QString()), Program.OfficialSiteUrl.get() + QStringLiteral("/api/getmywanip.php"));

    // A failed lookup ends the attempt with the help text, and the log holds the cause but no code.
    Program.OfficialSiteUrl = QStringLiteral("http://127.0.0.1:1");
    dialog->inputs = typed(site.port());
    dialog->inputs.mode = 2;
    dialog->inputs.address = QStringLiteral("A");
    dialog->inputs.verifyCode = QStringLiteral("verify-secret");
    runAttempt();
    EXPECT_EQ(dialog->messages, QStringList(ConnectionHelpText()));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("[geturlinfo_10002] [0_-1_-1] ")));
    EXPECT_FALSE(errorLog().contains(QStringLiteral("verify-secret")));
}

TEST_F(ServerConnectorTest, CloudLoginAgainstTheReferenceServer) {
    ServerProcess server({QStringLiteral("--cloud"), QStringLiteral("--cloud-code"), QStringLiteral("CC")});
    startServer(server);
    // A marker address, so the test can see that a refused login leaves it unchanged.
    Server.SrvBaseUrl = QStringLiteral("earlier");

    dialog->inputs = typed(server.port());
    dialog->inputs.accessCode = QStringLiteral("wrong");
    runAttempt();
    // A wrong access code is refused at login, after srvcfg has already received the code, but
    // before Server, config.ini or the ready state change.
    EXPECT_EQ(dialog->messages, QStringList(QStringLiteral("账套为空或授权码错误！")));
    EXPECT_EQ(srvcfg().asString(QStringLiteral("srvcloudcode")), QStringLiteral("wrong")); // stored already
    EXPECT_EQ(Server.SrvBaseUrl.get(), QStringLiteral("earlier"));
    EXPECT_FALSE(Server.ServerConfigured);
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("config.ini"))));

    *dialog = FakeDialog();
    dialog->inputs = typed(server.port());
    dialog->inputs.accessCode = QStringLiteral("CC");
    runAttempt();
    EXPECT_TRUE(dialog->closed);
    // The dates and flag come from the reference server's login reply for a right code.
    EXPECT_EQ(dm->CloudStartDate.get(), QStringLiteral("2024-01-01"));
    EXPECT_EQ(dm->CloudEndDate.get(), QStringLiteral("2099-12-31"));
    EXPECT_EQ(dm->CloudFlag, 1);

    // The login continues the body of the connection test.
    const QJsonArray requests = journal(server);
    ASSERT_FALSE(requests.isEmpty());
    // The logged body holds "loginflag" twice because the login fields follow the connection
    // test's own, and both codes appear only as "***".
    EXPECT_EQ(requests.last().toObject().value(QStringLiteral("body")).toString(),
              QStringLiteral(R"({"loginflag":"0","cltpwd":"***","loginflag":"0","accountid":"0","opid":"0",)"
                             R"("loadflag":"0","condition":"","cloudcode":"***"})"));
}

TEST_F(ServerConnectorTest, CloudLoginReplies) {
    LoopbackServer server;
    // Setting srv_cloudflag to 1 makes the job go on to AA_GetLoginData after the connection test.
    const QByteArray link = QByteArray(kLinkOk).replace(R"("srv_cloudflag":0)", R"("srv_cloudflag":1)");
    qrx::MemTable noDates;
    noDates.open({{QStringLiteral("accountsetid"), qrx::FieldType::Integer}});
    noDates.appendRow({QVariant(1)});
    // A base64 payload of one account_set row with accountsetid only, so a success has no start
    // date to write.
    const QByteArray payload = qrx::WriteFdJson(noDates, QStringLiteral("account_set")).toBase64();
    const auto login = [](const QByteArray& msg, const QByteArray& data) -> QByteArray {
        return R"({"result":[{"msg":")" + msg + R"(","datacontent":")" + data + R"("}]})";
    };
    const struct {
        const char* name;
        QByteArray reply;
        QString message; // empty: success
    } cases[] = {
        {"ok without startdate", login("ok", payload), QString()},
        {"other msg with a payload", login("稍后", payload), QString()},
        {"ok and an empty payload", login("ok", ""), QStringLiteral("连接服务器失败！")},
        {"other msg and an empty payload", login("账套已过期", ""), QStringLiteral("账套已过期")},
        {"not JSON", "busy", QStringLiteral("连接服务器失败！")},
        {"element 0 not an object", R"({"result":["x"]})", QStringLiteral("连接服务器失败！")},
        {"empty array", R"({"result":[]})", ConnectionHelpText()},
        {"bad payload", login("ok", "!!"), ConnectionHelpText()},
    };
    for (const auto& c : cases) {
        answerMethods(server, link, c.reply);
        // Reset before each attempt, so the check shows that no reply here, not even a success,
        // writes a start date.
        dm->CloudStartDate = QStringLiteral("kept");
        *dialog = FakeDialog();
        dialog->inputs = typed(server.port());
        runAttempt();
        EXPECT_EQ(dialog->messages.value(0), c.message) << c.name;
        EXPECT_EQ(dialog->closed, c.message.isEmpty()) << c.name;
        EXPECT_EQ(dm->CloudStartDate.get(), QStringLiteral("kept")) << c.name;
    }
}
