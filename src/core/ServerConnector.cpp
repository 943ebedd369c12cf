#include "core/ServerConnector.h"

#include "core/AppState.h"
#include "core/ConfigIni.h"
#include "core/HttpGetText.h"
#include "core/LocalDb.h"
#include "core/ServerCall.h"
#include "core/TClt_DM1.h"
#include "core/shared/ErrorLog.h"
#include "platform/AnsiText.h"
#include "platform/Error.h"
#include "platform/QuotedText.h"
#include "platform/Sqlite.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include <limits>

namespace {

const QString kFailed = QStringLiteral("连接服务器失败！");
const QString kLoginRefused = QStringLiteral("账套为空或授权码错误！");

// A refusal of the connection: the text says why and is shown as it is.
struct Refusal {
    QString text;
};

// The answer of a connection reply. JSON that is no answer envelope is refused: with the whole reply as the text
// when wholeReplyIsText (the server's own words, bounded so that a huge reply cannot stall the message box), else
// with "连接服务器失败！"; an envelope without an answer is a failure of the call.
qrx::ResultObject connectionAnswer(ServerReply&& reply, bool wholeReplyIsText) {
    switch (reply.shape) {
    case qrx::ReplyShape::Answer:
        return std::move(*reply.answer);
    case qrx::ReplyShape::NotJson:
        throw Refusal{kFailed};
    case qrx::ReplyShape::NotObject:
    case qrx::ReplyShape::FirstNotObject:
        throw Refusal{wholeReplyIsText ? qrx::QuotedText(qrx::AnsiText::decode(reply.body), qrx::QuotedMessageLength)
                                       : kFailed};
    case qrx::ReplyShape::NoMembers:
    case qrx::ReplyShape::FirstNotArray:
    case qrx::ReplyShape::EmptyArray:
        break;
    }
    throw qrx::Error(QStringLiteral("The server's reply holds no answer"));
}

// The calls of an attempt go to the address under test, not to the configured server.
CallOptions attemptCall(const QString& baseUrl, bool keepBody) {
    CallOptions options;
    options.baseUrl = baseUrl;
    options.keepBody = keepBody;
    return options;
}

int readInteger(const qrx::ResultObject& answer, const QString& key) {
    const qint64 n = answer.integerValue(key);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw qrx::Error(QStringLiteral("'%1' is not a valid integer value").arg(n));
    return int(n);
}

} // namespace

QString ConnectionHelpText() {
    return QStringList{QStringLiteral("连接服务器失败！"),
                       QStringLiteral("可能原因："),
                       QStringLiteral("1、服务器程序未运行或已停止服务；"),
                       QStringLiteral("2、软件版本不正确；"),
                       QStringLiteral("3、IP/域名不正确；"),
                       QStringLiteral("4、验证码不正确。"),
                       QStringLiteral("建议：请检查是否正确配置！")}
        .join(QStringLiteral("\r\n\r\n"));
}

std::optional<double> ReadVersionNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> ReadPortNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*[+-]?\d+$)"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString WanIpLookupUrl(const QString& accountName) {
    if (accountName.isEmpty())
        return Program.OfficialSiteUrl.get() + QStringLiteral("/api/getmywanip.php");
    // Everything but the unreserved characters is escaped, so no name can add parameters to the query.
    return Program.OfficialSiteUrl.get() + QStringLiteral("/api/getwanip.php?type=2&softid=") +
           QString::number(Program.WanIpSoftId) + QStringLiteral("&version=") + VersionText1(Program.AppVersion) +
           QStringLiteral("&accountname=") + QString::fromLatin1(QUrl::toPercentEncoding(accountName));
}

QString WanIpLookup(const QString& accountName) {
    const QString reply = HttpGetText(WanIpLookupUrl(accountName));
    const qsizetype at = reply.indexOf(QLatin1String("ip:"));
    if (at < 0)
        return {};
    // Only a host name or address may become the host of the connection test, never a path or a second address.
    static const QRegularExpression host(QStringLiteral(R"(^([A-Za-z0-9._-]+|\[[0-9A-Fa-f:.]+\])$)"));
    const QString address = reply.mid(at + 3);
    return host.match(address).hasMatch() ? address : QString();
}

QString ConnectionHost(int mode, const QString& address) {
    if (mode == 0 || mode == 1)
        return address;
    const QString looked = WanIpLookup(address);
    return looked.isEmpty() ? QString::fromUtf16(WanIpFailedText) : looked;
}

bool RestrictToOwner(const QString& path) {
    return !path.isEmpty() && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

ServerConnector::ServerConnector(std::shared_ptr<ConnectionTarget> target) : m_target(std::move(target)) {}

void ServerConnector::ConnectToServer() {
    std::lock_guard lock(m_attemptMutex);
    ConnectionTarget& target = *m_target;
    try {
        target.ShowConnectingOverlay(true);
        QString failure;
        Attempt result;
        try {
            result = attempt();
        } catch (const Refusal& refusal) {
            failure = refusal.text;
        } catch (...) {
            failure = ConnectionHelpText();
        }
        target.MarkTried();
        target.ShowConnectingOverlay(false);
        if (!failure.isEmpty()) {
            target.ShowInfoMessage(failure);
            target.FocusVersionEdit(0);
            return;
        }

        const ConnectionInputs& in = result.inputs;
        Server.SrvBaseUrl = result.baseUrl;
        Server.SrvVer = result.version;
        Server.SrvFlag = in.mode;
        Server.SrvName = in.address;
        Server.SrvPort = result.port;
        Server.SrvPwd = in.verifyCode;
        dataModule().CloudCode = in.accessCode;
        Server.ServerConfigured = true;
        try {
            SaveSoftwareChoice(in.product.value_or(ProductRow{}));
        } catch (...) {
            // The connection stands; only the preselection of the next showing is lost.
            WriteErrorLog(-1, 0, QStringLiteral("A_10000"),
                          qrx::exceptionMessage(std::current_exception()) + QLatin1Char('(') + ConfigIni().path() +
                              QLatin1Char(')'));
        }
        target.CloseAfterSuccess();
    } catch (...) {
        // A hand-over failed (the dialog is gone); the job ends quietly as every job does.
    }
}

// Every failure raises: a Refusal with the text to show, anything else stands for the help text.
ServerConnector::Attempt ServerConnector::attempt() {
    qrx::SqliteConnection connection;
    connection.setConnectionDefName(Pools.PoolConCfg);
    connection.open();
    qrx::SqliteQuery query(connection);
    openSettingsTable(query);
    const bool firstSettings = query.result().isEmpty();
    showAttemptSettings(query.result());

    Attempt result;
    result.inputs = m_target->ReadInputs();
    const ConnectionInputs& in = result.inputs;
    qrx::RequestEnvelope request;
    request.addString(QStringLiteral("cltpwd"), in.verifyCode);
    const QString host = ConnectionHost(in.mode, in.address);
    result.baseUrl = ServerBaseUrl(host, in.portText, in.versionText);
    if (host == QString::fromUtf16(WanIpFailedText))
        throw qrx::Error(host); // no such host: nothing is sent
    testLink(result.baseUrl, request);

    const auto version = ReadVersionNumber(in.versionText);
    const auto port = ReadPortNumber(in.portText);
    if (!version || !port)
        throw qrx::Error(QStringLiteral("The version or the port is not a number"));
    result.version = *version;
    result.port = *port;
    storeSettings(connection, firstSettings, result);
    if (dataModule().CloudFlag == 1)
        loginToAccountSet(result.baseUrl, request, in.accessCode);
    return result;
}

// The "srvcfg" table, given the access-code column older files lack.
void ServerConnector::openSettingsTable(qrx::SqliteQuery& query) {
    if (!ColumnExists(query, QStringLiteral("srvcfg"), QStringLiteral("srvcloudcode"))) {
        query.close();
        query.setSql(QStringLiteral("ALTER TABLE srvcfg ADD COLUMN srvcloudcode NVARCHAR( 50 )"));
        query.execSql();
    }
    query.close();
    query.setSql(QStringLiteral("select * from srvcfg"));
    query.open();
}

// Shows the settings the attempt uses: the typed ones in their plain form, or the stored row the first time.
void ServerConnector::showAttemptSettings(qrx::MemTable& cfg) {
    ConnectionTarget& target = *m_target;
    if (cfg.isEmpty()) {
        const ConnectionInputs typed = target.ReadInputs();
        const auto version = ReadVersionNumber(typed.versionText);
        const auto port = ReadPortNumber(typed.portText);
        if (!version)
            throw qrx::Error(
                QStringLiteral("'%1' is not a valid floating point value").arg(qrx::QuotedText(typed.versionText)));
        if (!port)
            throw qrx::Error(QStringLiteral("'%1' is not a valid integer value").arg(qrx::QuotedText(typed.portText)));
        target.FillServerEdits(*version, typed.mode, typed.address, *port, typed.verifyCode, typed.accessCode);
    } else if (target.FirstAutomaticAttempt()) {
        cfg.first();
        target.FillServerEdits(cfg.asFloat(QStringLiteral("srvver")), cfg.asInteger(QStringLiteral("srvflag")),
                               cfg.asString(QStringLiteral("srvname")), cfg.asInteger(QStringLiteral("srvport")),
                               cfg.asString(QStringLiteral("srvpwd")), cfg.asString(QStringLiteral("srvcloudcode")));
    }
}

// "AA_LinkSrv/": the server's version numbers are taken whatever it says; then it must serve and take the code.
void ServerConnector::testLink(const QString& baseUrl, const qrx::RequestEnvelope& request) {
    const qrx::ResultObject answer = connectionAnswer(
        CallServer(NHP_Conn, QStringLiteral("AA_LinkSrv/"), request, attemptCall(baseUrl, true)), true);
    const QString linkStatus = qrx::QuotedText(answer.value(QStringLiteral("linkstatus")), qrx::QuotedMessageLength);
    Server.SrvVersion = readInteger(answer, QStringLiteral("srv_version"));
    Server.SrvSysDbVer = readInteger(answer, QStringLiteral("srv_sys_dbver"));
    Server.SrvActDbVer = readInteger(answer, QStringLiteral("srv_act_dbver"));
    dataModule().CloudFlag = readInteger(answer, QStringLiteral("srv_cloudflag"));
    if (linkStatus != QLatin1String("ok"))
        throw Refusal{linkStatus};
    if (answer.value(QStringLiteral("srv_status")) == QLatin1String("0"))
        throw Refusal{QStringLiteral("服务器还未开启服务，请先开启！")};
    if (answer.value(QStringLiteral("srv_pwd")) == QLatin1String("0"))
        throw Refusal{QStringLiteral("您填写的验证码不正确，请重新输入！")};
}

void ServerConnector::storeSettings(qrx::SqliteConnection& connection, bool firstSettings, const Attempt& result) {
    const ConnectionInputs& in = result.inputs;
    // The table keeps the verification and access codes, which the server protocol needs in the clear.
    RestrictToOwner(qrx::ConnectionManager::instance().databaseFile(Pools.PoolConCfg));
    const QVariantList values{result.version,
                              in.mode,
                              in.address,
                              result.port,
                              in.verifyCode,
                              in.accessCode,
                              Server.SrvVersion.load(),
                              Server.SrvSysDbVer.load(),
                              Server.SrvActDbVer.load()};
    if (firstSettings)
        connection.execSql(QStringLiteral("insert into srvcfg (srvver, srvflag, srvname, srvport, srvpwd, "
                                          "srvcloudcode, srv_version, srv_sys_dbver, srv_act_dbver) "
                                          "values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           values);
    else
        connection.execSql(QStringLiteral("update srvcfg set srvver = ?, srvflag = ?, srvname = ?, srvport = ?, "
                                          "srvpwd = ?, srvcloudcode = ?, srv_version = ?, srv_sys_dbver = ?, "
                                          "srv_act_dbver = ? where rowid = (select rowid from srvcfg limit 1)"),
                           values);
}

void ServerConnector::loginToAccountSet(const QString& baseUrl, qrx::RequestEnvelope& request,
                                        const QString& accessCode) {
    // The body of the connection test goes on: "loginflag" appears twice.
    request.addString(QStringLiteral("loginflag"), QStringLiteral("0"))
        .addString(QStringLiteral("accountid"), QStringLiteral("0"))
        .addString(QStringLiteral("opid"), QStringLiteral("0"))
        .addString(QStringLiteral("loadflag"), QStringLiteral("0"))
        .addString(QStringLiteral("condition"), QString())
        .addString(QStringLiteral("cloudcode"), accessCode);
    qrx::ResultObject answer = connectionAnswer(
        CallServer(NHP_CloudCfg, QStringLiteral("AA_GetLoginData/"), request, attemptCall(baseUrl, false)), false);
    const QString msg = answer.value(QStringLiteral("msg"));
    // A "msg" other than "ok" is the refusal's text, yet the login data, when sent, still count.
    const QString failure = msg == QLatin1String("ok") ? kFailed : qrx::QuotedText(msg, qrx::QuotedMessageLength);
    if (failure == kLoginRefused || !LoadDataContent(answer, FDM_CloudCfg))
        throw Refusal{failure};
    FDM_CloudCfg.first();
    if (FDM_CloudCfg.hasField(QStringLiteral("startdate")) && FDM_CloudCfg.hasField(QStringLiteral("enddate"))) {
        TClt_DM1& dm = dataModule();
        dm.CloudStartDate = FDM_CloudCfg.asDateTime(QStringLiteral("startdate")).toString(QStringLiteral("yyyy-MM-dd"));
        dm.CloudEndDate = FDM_CloudCfg.asDateTime(QStringLiteral("enddate")).toString(QStringLiteral("yyyy-MM-dd"));
    }
}
