#include "BackOfficeServer.h"

#include "AnswerWriter.h"
#include "SafeFileName.h"
#include "platform/Error.h"
#include "server/FdJsonWriter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cstdio>
#include <sys/resource.h>

namespace qrxsrv {

namespace {

const QString kLoginRefused = QStringLiteral("账套为空或授权码错误！");
constexpr qsizetype kJournalLimit = 1000;
// Workers for complete requests; held method calls may take at most half of them, so the rest stay free for the
// admin interface, the web files and the other calls.
constexpr int kWorkers = 64;
constexpr int kMaxHeld = kWorkers / 2;

// Descriptors kept for the database, files and the listening socket.
constexpr rlim_t kSpareFiles = 256;

GateLimits gateLimits() {
    GateLimits limits;
    limits.workers = kWorkers;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        limits.connections = std::min<std::size_t>(
            limits.connections, files.rlim_cur > 2 * kSpareFiles ? files.rlim_cur - kSpareFiles : files.rlim_cur / 2);
    return limits;
}

// The path is decoded from the request, so a "%0a" in it would start a line of its own in the log.
std::string loggable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
            out += escaped.data();
        } else {
            out += c;
        }
    }
    return out;
}

bool sameSecret(const QString& given, const QString& expected) {
    // Compares every byte whatever the first difference, so the time taken tells nothing about the code.
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    unsigned diff = unsigned(a.size() != b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= unsigned(char(a[i] ^ (i < b.size() ? b[i] : 0)));
    return diff == 0;
}

QString payload(const qrx::MemTable& table, const QString& name) {
    if (!table.active())
        return {};
    return QString::fromLatin1(qrx::WriteFdJson(table, name).toBase64());
}

HttpAnswer refusal(int status, const QString& message) {
    return {status, AnswerWriter().add(QStringLiteral("msg"), message).finish()};
}

HttpAnswer linkSrv(const ServerSettings& s, const RequestBody& body) {
    const bool codeRight = sameSecret(body.text("cltpwd"), s.verifyCode);
    AnswerWriter answer;
    answer.add(QStringLiteral("linkstatus"), "ok")
        .add(QStringLiteral("srv_version"), s.srvVersion)
        .add(QStringLiteral("srv_sys_dbver"), s.sysDbVersion)
        .add(QStringLiteral("srv_act_dbver"), s.actDbVersion)
        .add(QStringLiteral("srv_cloudflag"), s.cloud ? 1 : 0)
        .add(QStringLiteral("srv_status"), s.serviceStarted ? "1" : "0")
        .add(QStringLiteral("srv_pwd"), codeRight ? "1" : "0");
    return {200, answer.finish()};
}

HttpAnswer getLoginData(ServerDatabase& db, const ServerSettings& s, const RequestBody& body) {
    if (!s.cloud || s.cloudCode.isEmpty() || !sameSecret(body.text("cloudcode"), s.cloudCode))
        return {
            200,
            AnswerWriter().add(QStringLiteral("msg"), kLoginRefused).add(QStringLiteral("datacontent"), "").finish()};
    const qrx::MemTable table = db.accountValidity(s.cloudAccountId);
    if (table.isEmpty())
        return {
            200,
            AnswerWriter().add(QStringLiteral("msg"), kLoginRefused).add(QStringLiteral("datacontent"), "").finish()};
    return {200, AnswerWriter()
                     .add(QStringLiteral("msg"), "ok")
                     .add(QStringLiteral("datacontent"), payload(table, QStringLiteral("account_set")))
                     .finish()};
}

HttpAnswer getPackData(ServerDatabase& db, const RequestBody& body) {
    const PackRequest request{body.text("tablename"), body.text("fldname"), body.text("sort"), body.text("condition")};
    QString error;
    const auto statement = buildPackStatement(request, &error);
    if (!statement)
        return refusal(400, error);
    qrx::MemTable table;
    try {
        table = db.packQuery(*statement, body.number("accountid"));
    } catch (const qrx::Error& e) {
        return refusal(400, QStringLiteral("查询失败：") + e.message());
    }
    return {200, AnswerWriter()
                     .add(QStringLiteral("datacontent"), payload(table, statement->table))
                     .add(QStringLiteral("datapage"), qMax<qint64>(1, body.number("curpage", 1)))
                     .add(QStringLiteral("datacount"), table.recordCount())
                     .finish()};
}

HttpAnswer prPrint(ServerDatabase& db, const RequestBody& body) {
    const int index = int(body.number("flag2"));
    const qrx::MemTable table = db.printData(body.number("tbid"), body.number("accountid"), index);
    return {200, AnswerWriter()
                     .add(QStringLiteral("msg"), "ok")
                     .add(QStringLiteral("datacontent"), payload(table, QStringLiteral("data%1").arg(index)))
                     .finish()};
}

HttpAnswer getFile(const ServerSettings& s, const RequestBody& body) {
    const QString flag = body.text("fileflag");
    QString name = body.text("fileuid");
    QString folder;
    if (flag == QLatin1String("1"))
        folder = s.picturesDir;
    else if (flag == QLatin1String("2"))
        folder = s.templatesDir;
    else
        return refusal(400, QStringLiteral("文件类型不正确"));
    QString path = resolveInFolder(folder, name);
    // "l_" asks for the picture in its large form; this server keeps one size and serves that.
    if (flag == QLatin1String("1") && name.startsWith(QLatin1String("l_")) && !path.isEmpty() && !QFile::exists(path))
        path = resolveInFolder(folder, name.mid(2));
    if (path.isEmpty())
        return {400, AnswerWriter()
                         .add(QStringLiteral("msg"), QStringLiteral("文件名不合法"))
                         .add(QStringLiteral("filecontent"), "")
                         .finish()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {200, AnswerWriter()
                         .add(QStringLiteral("msg"), QStringLiteral("文件不存在"))
                         .add(QStringLiteral("filecontent"), "")
                         .finish()};
    return {200, AnswerWriter()
                     .add(QStringLiteral("msg"), "ok")
                     .add(QStringLiteral("filecontent"), QString::fromLatin1(file.readAll().toBase64()))
                     .finish()};
}

HttpAnswer prUpdate(ServerDatabase& db, const RequestBody& body) {
    const bool marked = db.markPrinted(body.number("tbid"), body.number("accountid"), body.number("opid"));
    return {200, AnswerWriter()
                     .add(QStringLiteral("msg"), marked ? QStringLiteral("ok") : QStringLiteral("单据不存在"))
                     .finish()};
}

HttpAnswer prWarn(ServerDatabase& db) {
    return {200, AnswerWriter()
                     .add(QStringLiteral("msg"), "ok")
                     .add(QStringLiteral("datacontent"), payload(db.styleList(), QStringLiteral("printcfg")))
                     .finish()};
}

HttpAnswer getAccount(ServerDatabase& db) {
    AnswerWriter answer;
    for (const auto& [name, id] : db.accounts())
        answer.addPair(QStringLiteral("account%1").arg(id), name, id);
    answer.add(QStringLiteral("msg"), "ok"); // must stay the last pair
    return {200, answer.finish()};
}

QJsonArray tableToJson(const qrx::MemTable& source) {
    qrx::MemTable table;
    table.copyFrom(source);
    QJsonArray rows;
    if (!table.active())
        return rows;
    for (table.first(); !table.eof(); table.next()) {
        QJsonObject row;
        for (const qrx::FieldDef& f : table.fields())
            row.insert(f.name, table.isNull(f.name) ? QJsonValue() : QJsonValue::fromVariant(table.value(f.name)));
        rows.append(row);
    }
    return rows;
}

void send(httplib::Response& res, const HttpAnswer& answer) {
    res.status = answer.status;
    res.set_content(answer.body.constData(), size_t(answer.body.size()), answer.contentType);
}

void sendJson(httplib::Response& res, const QJsonDocument& doc, int status = 200) {
    send(res, {status, doc.toJson(QJsonDocument::Compact), "application/json"});
}

QJsonObject adminBody(const httplib::Request& req) {
    return QJsonDocument::fromJson(QByteArray(req.body.data(), qsizetype(req.body.size()))).object();
}

void sendAdminOk(httplib::Response& res) {
    sendJson(res, QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
}

void sendAdminError(httplib::Response& res, const qrx::Error& e) {
    sendJson(res, QJsonDocument(QJsonObject{{QStringLiteral("error"), e.message()}}), 400);
}

// A bill to queue as the admin interface describes it; what it leaves out is a one-line demo bill.
BillDraft billDraftOf(const QJsonObject& o) {
    BillDraft bill;
    bill.accountId = o.value(QStringLiteral("accountid")).toInteger(1);
    bill.channelId = o.value(QStringLiteral("printwayid")).toInteger(1);
    bill.styleId = o.value(QStringLiteral("styleid")).toInteger(1);
    bill.operatorId = o.value(QStringLiteral("opid")).toInteger(1);
    bill.copies = int(o.value(QStringLiteral("copies")).toInteger(1));
    bill.billType = o.value(QStringLiteral("billtype")).toString(QStringLiteral("销售单"));
    bill.billCode = o.value(QStringLiteral("billcode"))
                        .toString(QStringLiteral("XS") +
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")));
    bill.customer = o.value(QStringLiteral("customer")).toString(QStringLiteral("演示客户"));
    bill.condition1 = o.value(QStringLiteral("condition1")).toString();
    const QJsonArray lines = o.value(QStringLiteral("lines")).toArray();
    for (const QJsonValue& v : lines) {
        const QJsonObject l = v.toObject();
        bill.lines.push_back({l.value(QStringLiteral("goodsname")).toString(),
                              l.value(QStringLiteral("spec")).toString(), l.value(QStringLiteral("unit")).toString(),
                              l.value(QStringLiteral("qty")).toDouble(1), l.value(QStringLiteral("price")).toDouble(),
                              l.value(QStringLiteral("filename")).toString()});
    }
    if (bill.lines.empty())
        bill.lines.push_back({QStringLiteral("演示商品"), QStringLiteral("标准"), QStringLiteral("件"), 1, 9.9,
                              QStringLiteral("goods1.png")});
    return bill;
}

// The settings the admin interface changes: those the body names.
void applyAdminConfig(ServerSettings& settings, const QJsonObject& o) {
    if (o.contains(QStringLiteral("serviceStarted")))
        settings.serviceStarted = o.value(QStringLiteral("serviceStarted")).toBool();
    if (o.contains(QStringLiteral("cloud")))
        settings.cloud = o.value(QStringLiteral("cloud")).toBool();
    if (o.contains(QStringLiteral("verifyCode")))
        settings.verifyCode = o.value(QStringLiteral("verifyCode")).toString();
    if (o.contains(QStringLiteral("cloudCode")))
        settings.cloudCode = o.value(QStringLiteral("cloudCode")).toString();
    if (o.contains(QStringLiteral("updateNumber")))
        settings.updateNumber = o.value(QStringLiteral("updateNumber")).toInt();
}

} // namespace

BackOfficeServer::BackOfficeServer(ServerDatabase& database, ServerSettings settings)
    : m_database(database), m_settings(std::move(settings)), m_http(gateLimits()) {
    m_http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s %d\n", loggable(req.method).c_str(), loggable(req.path).c_str(), res.status);
    });
    routeMethods();
    routeWebFiles();
    routeAdmin();
}

BackOfficeServer::~BackOfficeServer() {
    stop();
}

int BackOfficeServer::bind(int port) {
    return m_http.bindLoopback(port);
}

bool BackOfficeServer::run() {
    return m_http.serve();
}

void BackOfficeServer::stop() {
    {
        std::lock_guard lock(m_answerMutex);
        m_stopping = true;
    }
    m_answerChanged.notify_all();
    m_http.stop();
}

ServerSettings BackOfficeServer::settings() const {
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

BackOfficeServer::Hold BackOfficeServer::waitUntilAnswering() {
    const auto bound = std::chrono::seconds(settings().holdSeconds);
    std::unique_lock lock(m_answerMutex);
    if (!m_answering && !m_stopping && m_held >= kMaxHeld)
        return Hold::Crowded;
    ++m_held;
    const bool released = m_answerChanged.wait_for(lock, bound, [this] { return m_answering || m_stopping; });
    --m_held;
    if (m_stopping)
        return Hold::Stopping;
    return released ? Hold::Answer : Hold::Expired;
}

void BackOfficeServer::journal(const std::string& method, const QString& body) {
    std::lock_guard lock(m_journalMutex);
    if (m_journal.size() >= kJournalLimit)
        m_journal.removeFirst();
    m_journal.append(
        QJsonObject{{QStringLiteral("method"), QString::fromStdString(method)}, {QStringLiteral("body"), body}});
}

std::optional<HttpAnswer> BackOfficeServer::injectFault(const std::string& method) {
    Fault fault;
    {
        std::lock_guard lock(m_faultMutex);
        const auto it = m_faults.find(method);
        if (it == m_faults.end())
            return std::nullopt;
        fault = it->second;
        if (--it->second.times <= 0)
            m_faults.erase(it);
    }
    if (fault.delayMs > 0) {
        std::unique_lock lock(m_answerMutex);
        m_answerChanged.wait_for(lock, std::chrono::milliseconds(fault.delayMs), [this] { return m_stopping; });
    }
    if (fault.fail)
        return HttpAnswer{500, AnswerWriter::error(QStringLiteral("模拟故障"))};
    return std::nullopt;
}

HttpAnswer BackOfficeServer::callMethod(const std::string& method, const RequestBody& body) {
    if (!body.ok())
        return {400, AnswerWriter::error(QStringLiteral("请求不是JSON对象"))};
    try {
        if (method == "AA_LinkSrv")
            return linkSrv(settings(), body);
        if (method == "AA_GetLoginData")
            return getLoginData(m_database, settings(), body);
        if (method == "AA_GetPackData")
            return getPackData(m_database, body);
        if (method == "PR_Print")
            return prPrint(m_database, body);
        if (method == "AA_GetFile")
            return getFile(settings(), body);
        if (method == "PR_Update")
            return prUpdate(m_database, body);
        if (method == "PR_Warn")
            return prWarn(m_database);
        if (method == "AA_GetAccount")
            return getAccount(m_database);
    } catch (const std::exception& e) {
        return {500, AnswerWriter::error(QString::fromUtf8(e.what()))};
    }
    return {404, AnswerWriter::error(QStringLiteral("未知的方法：") + QString::fromStdString(method))};
}

void BackOfficeServer::routeMethods() {
    m_http.Post(R"(/QRXSrv/([^/]+)/TServerMethods1/([A-Za-z_]+)/?)",
                [this](const httplib::Request& req, httplib::Response& res) {
                    const std::string version = req.matches[1];
                    const std::string method = req.matches[2];
                    const ServerSettings s = settings();
                    if (!s.pathVersion.isEmpty() && QString::fromStdString(version) != s.pathVersion) {
                        send(res, {404, AnswerWriter::error(QStringLiteral("版本不正确"))});
                        return;
                    }
                    const RequestBody body(req.body);
                    journal(method, body.journalText(req.body));
                    switch (waitUntilAnswering()) {
                    case Hold::Answer:
                        if (const auto fault = injectFault(method)) {
                            send(res, *fault);
                            return;
                        }
                        send(res, callMethod(method, body));
                        return;
                    case Hold::Stopping:
                        send(res, {503, AnswerWriter::error(QStringLiteral("服务已停止"))});
                        return;
                    case Hold::Expired:
                    case Hold::Crowded:
                        send(res, {503, AnswerWriter::error(QStringLiteral("服务暂停应答"))});
                        return;
                    }
                });
}

void BackOfficeServer::routeWebFiles() {
    m_http.Get("/api/getwanip.php", [this](const httplib::Request& req, httplib::Response& res) {
        const QString name = QString::fromStdString(req.get_param_value("accountname"));
        QString ip;
        try {
            ip = name.isEmpty() ? QString() : m_database.wanIp(name);
        } catch (const qrx::Error& e) {
            std::fprintf(stderr, "wan lookup failed: %s\n", qPrintable(e.message()));
        }
        const QByteArray text = ip.isEmpty() ? QByteArray("error:account not registered") : "ip:" + ip.toUtf8();
        send(res, {200, text, "text/plain; charset=utf-8"});
    });
    m_http.Get("/api/getmywanip.php", [](const httplib::Request& req, httplib::Response& res) {
        send(res, {200, "ip:" + QByteArray::fromStdString(req.remote_addr), "text/plain; charset=utf-8"});
    });
    m_http.Get(R"(/down/upload/soft/x64/([^/]+)/c/clt\.ini)", [this](const httplib::Request&, httplib::Response& res) {
        const ServerSettings s = settings();
        QFile file(s.updateDir + QStringLiteral("/cltupdate.exe"));
        if (!file.open(QIODevice::ReadOnly)) {
            send(res, {404, "not found", "text/plain"});
            return;
        }
        const QByteArray sha = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        const QString content = QStringLiteral("%1正式版发布！\r\n增加：\r\n1、打印样式支持商品图片；\r\n"
                                               "优化：\r\n1、小票打印速度；\r\n修正：\r\n1、若干已知问题。")
                                    .arg(s.updateTitle);
        send(res, {200,
                   AnswerWriter(AnswerWriter::Shape::Plain)
                       .add(QStringLiteral("version"), s.updateNumber)
                       .add(QStringLiteral("title"), s.updateTitle)
                       .add(QStringLiteral("content"), content)
                       .add(QStringLiteral("sha256"), QString::fromLatin1(sha))
                       .finish(),
                   "application/json"});
    });
    m_http.Get(R"(/down/upload/soft/x64/([^/]+)/c/cltupdate\.exe)",
               [this](const httplib::Request&, httplib::Response& res) {
                   QFile file(settings().updateDir + QStringLiteral("/cltupdate.exe"));
                   if (!file.open(QIODevice::ReadOnly)) {
                       send(res, {404, "not found", "text/plain"});
                       return;
                   }
                   send(res, {200, file.readAll(), "application/octet-stream"});
               });
}

void BackOfficeServer::routeAdmin() {
    routeAdminBills();
    routeAdminAnswers();
    routeAdminSettings();
    routeAdminJournal();
}

void BackOfficeServer::routeAdminBills() {
    m_http.Post("/admin/enqueue", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            const qint64 id = m_database.enqueue(billDraftOf(adminBody(req)));
            sendJson(res, QJsonDocument(QJsonObject{{QStringLiteral("billid"), id}}));
        } catch (const qrx::Error& e) {
            sendAdminError(res, e);
        }
    });
    const auto listBills = [this](bool printed) {
        return [this, printed](const httplib::Request&, httplib::Response& res) {
            sendJson(res, QJsonDocument(tableToJson(m_database.bills(printed))));
        };
    };
    m_http.Get("/admin/printed", listBills(true));
    m_http.Get("/admin/pending", listBills(false));
}

void BackOfficeServer::routeAdminAnswers() {
    m_http.Post("/admin/stop-answering", [this](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard lock(m_answerMutex);
            m_answering = false;
        }
        sendJson(res, QJsonDocument(QJsonObject{{QStringLiteral("answering"), false}}));
    });
    m_http.Post("/admin/resume-answering", [this](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard lock(m_answerMutex);
            m_answering = true;
        }
        m_answerChanged.notify_all();
        sendJson(res, QJsonDocument(QJsonObject{{QStringLiteral("answering"), true}}));
    });
    m_http.Get("/admin/held", [this](const httplib::Request&, httplib::Response& res) {
        int held = 0;
        {
            std::lock_guard lock(m_answerMutex);
            held = m_held;
        }
        sendJson(res, QJsonDocument(QJsonObject{{QStringLiteral("held"), held}}));
    });
    m_http.Post("/admin/fault", [this](const httplib::Request& req, httplib::Response& res) {
        const QJsonObject o = adminBody(req);
        const std::string method = o.value(QStringLiteral("method")).toString().remove(QLatin1Char('/')).toStdString();
        const Fault fault{o.value(QStringLiteral("delayMs")).toInt(), o.value(QStringLiteral("fail")).toBool(),
                          o.value(QStringLiteral("times")).toInt(1)};
        {
            std::lock_guard lock(m_faultMutex);
            if (fault.times > 0)
                m_faults[method] = fault;
            else
                m_faults.erase(method);
        }
        sendAdminOk(res);
    });
}

void BackOfficeServer::routeAdminSettings() {
    m_http.Post("/admin/config", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(m_settingsMutex);
            applyAdminConfig(m_settings, adminBody(req));
        }
        sendAdminOk(res);
    });
    m_http.Post("/admin/setting", [this](const httplib::Request& req, httplib::Response& res) {
        const QJsonObject o = adminBody(req);
        try {
            m_database.setAccountSetting(o.value(QStringLiteral("accountid")).toInteger(1),
                                         o.value(QStringLiteral("key")).toString(),
                                         o.value(QStringLiteral("value")).toVariant().toString());
            sendAdminOk(res);
        } catch (const qrx::Error& e) {
            sendAdminError(res, e);
        }
    });
    m_http.Post("/admin/style", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            m_database.upsertStyle(adminBody(req).toVariantMap());
            sendAdminOk(res);
        } catch (const qrx::Error& e) {
            sendAdminError(res, e);
        }
    });
}

void BackOfficeServer::routeAdminJournal() {
    m_http.Get("/admin/requests", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_journalMutex);
        sendJson(res, QJsonDocument(m_journal));
    });
    m_http.Post("/admin/requests/clear", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_journalMutex);
        m_journal = QJsonArray();
        sendAdminOk(res);
    });
    m_http.Post("/admin/shutdown", [this](const httplib::Request&, httplib::Response& res) {
        sendAdminOk(res);
        stop(); // closes the listening socket only; this answer is still sent
    });
}

} // namespace qrxsrv
