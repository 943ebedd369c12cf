// The reference server against a hostile or broken peer on its port: huge, deep or unframed bodies, costly
// statements, held and slow connections. Every hostile input is made here, never stored.
#include "RawConnection.h"
#include "ServerFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qrx::test;

namespace {

using namespace std::chrono_literals;

const std::string kAccountBody = R"({"loginflag":"0"})";

std::string methodPath(const std::string& method) {
    return "/QRXSrv/5.0/TServerMethods1/" + method + "/";
}

// A request as bytes, with the framing headers the caller gives.
std::string rawRequest(const std::string& path, const std::string& headers, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json;UTF-8;\r\n" + headers +
           "\r\n" + body;
}

std::string framed(const std::string& path, const std::string& body) {
    return rawRequest(path, "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// The server's resident memory in KiB; VmHWM gives the peak.
qint64 memoryKiB(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A valid request of each method, to be mutated.
struct Sample {
    const char* method;
    std::string body;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = {
        {"AA_LinkSrv", R"({"loginflag":"0","cltpwd":"1234"})"},
        {"AA_GetLoginData",
         R"({"loginflag":"0","cltpwd":"","accountid":"0","opid":"0","loadflag":"0","condition":"","cloudcode":"x"})"},
        {"AA_GetPackData",
         R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"tablename":"v_pr_autoprint a","fldname":"top 1 *","sort":"by_id asc","curpage":1,"condition":"a.by_printwayid=1"})"},
        {"PR_Print",
         R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"flag1":0,"flag2":1,"tbid":1,"condition":"","srvadr":""})"},
        {"AA_GetFile", R"({"loginflag":"0","accountid":1,"opid":1,"fileflag":"1","fileuid":"l_goods1.png"})"},
        {"PR_Update",
         R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"flag1":0,"flag2":"0","tbid":3,"condition":""})"},
        {"PR_Warn", R"({"loginflag":"0","accountid":"-1","opid":"-3"})"},
        {"AA_GetAccount", R"({"loginflag":"0"})"},
    };
    return all;
}

// Seeded changes to a request body: stray structure, cuts, repeats, odd bytes, deep nesting, long texts, extra
// members, truncation.
class BodyMutator {
public:
    explicit BodyMutator(unsigned seed) : m_random(seed) {}

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

    std::string mutate(std::string body) {
        static const std::string structural = "{}[]\":,\\0-eE.u\x80\xff";
        for (size_t steps = 1 + pick(6); steps > 0; --steps) {
            const size_t at = body.empty() ? 0 : pick(body.size());
            switch (pick(8)) {
            case 0:
                body.insert(at, 1, structural[pick(structural.size())]);
                break;
            case 1:
                body.erase(at, 1 + pick(8));
                break;
            case 2:
                body.insert(at, body.substr(at, 1 + pick(64)));
                break;
            case 3:
                if (!body.empty())
                    body[at] = char(pick(256));
                break;
            case 4:
                body.insert(at, std::string(1 + pick(pick(8) == 0 ? 1 << 18 : 4096), "[{\""[pick(3)]));
                break;
            case 5:
                body.insert(at, std::string(pick(1 << 16), 'z'));
                break;
            case 6:
                body.insert(at, "\"k" + std::to_string(pick(100)) + "\":" + std::to_string(m_random()) + ",");
                break;
            default:
                body.resize(at);
                break;
            }
        }
        return body;
    }

private:
    std::mt19937 m_random;
};

// Pieces of client SQL text for the generic table query.
struct SqlCase {
    const char* what;
    QString fields;
    QString condition;
};

class ServerHostileTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        useClientTimeouts(*m_client);
    }
    // The client gives a server call 5 s to connect and 30 s to answer.
    static void useClientTimeouts(httplib::Client& client) {
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(30, 0);
        client.set_write_timeout(30, 0);
    }
    Reply postText(const std::string& path, const std::string& body) {
        return post(path, QByteArray::fromStdString(body));
    }
    bool stillServes() { return m_server->running() && call("AA_GetAccount", kAccountBody.c_str()).status == 200; }
    static bool isErrorAnswer(const Reply& reply) {
        return QJsonDocument::fromJson(reply.body).object().contains(QStringLiteral("error"));
    }
};

TEST_F(ServerHostileTest, DeepNestingIsRefusedNotACrash) {
    const std::string arrays(200 * 1024, '[');
    std::string objects;
    while (objects.size() < 200 * 1024)
        objects += R"({"a":)";
    const std::string member = R"({"loginflag":"0","condition":)" + arrays;
    const std::vector<const std::string*> bodies = {&arrays, &objects, &member};
    for (const std::string* body : bodies)
        for (const char* method : {"AA_GetPackData", "AA_LinkSrv"}) {
            SCOPED_TRACE(std::string(method) + " " + body->substr(0, 24));
            const Reply reply = postText(methodPath(method), *body);
            EXPECT_EQ(reply.status, 400);
            EXPECT_TRUE(isErrorAnswer(reply));
        }
    EXPECT_NE(postText("/admin/enqueue", arrays).status, 0);
    EXPECT_NE(postText("/admin/config", objects).status, 0);
    EXPECT_TRUE(stillServes());
}

TEST_F(ServerHostileTest, OversizedOrUnframedBodiesAreRefusedAndTheJournalStaysSmall) {
    const std::string huge = R"({"loginflag":"0","cltpwd":")" + std::string(16 << 20, 'x') + "\"}";
    for (int i = 0; i < 3; ++i) {
        const Reply reply = postText(methodPath("AA_LinkSrv"), huge);
        EXPECT_EQ(reply.status, 413);
        EXPECT_TRUE(isErrorAnswer(reply));
    }

    // A deflated body that would inflate to 64 MB.
    const QByteArray bomb = qCompress(QByteArray(64 << 20, ' ')).mid(4);
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> refused = {
        {"chunked", rawRequest(methodPath("AA_LinkSrv"), "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"),
         411},
        {"no length", rawRequest(methodPath("AA_LinkSrv"), "", kAccountBody), 411},
        {"deflated",
         rawRequest(methodPath("AA_LinkSrv"),
                    "Content-Encoding: deflate\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n",
                    bomb.toStdString()),
         415},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        RawConnection connection(m_server->port());
        ASSERT_TRUE(connection.send(c.request));
        connection.endWriting();
        EXPECT_EQ(connection.answerStatus(30s), c.status);
    }

    // Headers without end are cut off; the peer may not even hear why.
    std::string flood;
    while (flood.size() < (2 << 20))
        flood += "X-Filler: " + std::string(100, 'y') + "\r\n";
    RawConnection flooding(m_server->port());
    flooding.send(rawRequest(methodPath("AA_GetAccount"),
                             flood + "Content-Length: " + std::to_string(kAccountBody.size()) + "\r\n", kAccountBody));
    EXPECT_NE(flooding.answerStatus(30s), 200);

    // Bodies under the limit are served, and the journal keeps only the start of each.
    const std::string large =
        R"({"loginflag":"0","cltpwd":"s3cret","condition":")" + std::string(900 << 10, 'y') + "\"}";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(postText(methodPath("AA_LinkSrv"), large).status, 200);
    const QByteArray journal = get("/admin/requests").body;
    EXPECT_LT(journal.size(), 64 << 10);
    EXPECT_FALSE(journal.contains("s3cret"));
    EXPECT_EQ(QJsonDocument::fromJson(journal).array().size(), 3);
    EXPECT_TRUE(stillServes());
}

TEST_F(ServerHostileTest, CostlyStatementsAreCutShortWhileOthersAreServed) {
    QString crossJoin = QStringLiteral("(select count(*) from aa_printway p1");
    QString manyRows = QStringLiteral("1=1) union all select p1.printwayid, p1.accountsetid, p1.name, "
                                      "(select group_concat(x.name) from aa_printway x, aa_printway y, aa_printway z, "
                                      "aa_printway w, aa_printway v) from aa_printway p1");
    for (int i = 2; i <= 16; ++i) {
        crossJoin += QStringLiteral(", aa_printway p%1").arg(i);
        if (i <= 8)
            manyRows += QStringLiteral(", aa_printway p%1").arg(i);
    }
    crossJoin += QLatin1Char(')');
    QString hugeValue = QStringLiteral("(select length(group_concat(p1.name)) from aa_printway p1");
    for (int i = 2; i <= 10; ++i)
        hugeValue += QStringLiteral(", aa_printway p%1").arg(i);
    hugeValue += QLatin1Char(')');
    manyRows += QStringLiteral(" where (1=1");
    const std::vector<SqlCase> cases = {
        {"a cross join", crossJoin, QString()},
        {"one huge value", hugeValue, QString()},
        {"many large rows", QStringLiteral("*"), manyRows},
    };
    for (const SqlCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reply costly;
        std::thread caller([&] {
            httplib::Client client("127.0.0.1", m_server->port());
            useClientTimeouts(client);
            const QByteArray body = packBody(QStringLiteral("aa_printway a"), c.fields, c.condition);
            if (const auto res = client.Post(methodPath("AA_GetPackData"), body.constData(), size_t(body.size()),
                                             "application/json;UTF-8;"))
                costly = {res->status, QByteArray::fromStdString(res->body)};
        });
        std::this_thread::sleep_for(300ms); // lets the costly call take the database first
        EXPECT_EQ(call("AA_GetAccount", kAccountBody.c_str()).status, 200);
        caller.join();
        EXPECT_EQ(costly.status, 400);
        const QJsonObject a = answer(costly);
        EXPECT_FALSE(a.contains(QStringLiteral("datacontent")));
        EXPECT_FALSE(a.value(QStringLiteral("msg")).toString().isEmpty());
    }
    EXPECT_EQ(pack(QStringLiteral("aa_printway a"), QStringLiteral("*"), QString(), QString()).recordCount(), 3);
}

// Functions whose single call can run for seconds (the statement budget is looked at only between steps), or that
// are no plain value functions, are refused before the statement runs; value functions still serve.
TEST_F(ServerHostileTest, CostlyOrNonValueFunctionsAreRefusedWithinTheBudget) {
    QString widePrintf = QStringLiteral("top 1 ");
    for (int i = 0; i < 4; ++i)
        widePrintf += QStringLiteral("length(printf('%.*c', 2147483647, 'x')) as c%1, ").arg(i);
    widePrintf += QStringLiteral("name");
    // Texts near the value limit: a search or a trim that compares about every pair of their characters.
    const QString big = QStringLiteral("hex(zeroblob(128000))");
    const std::vector<SqlCase> cases = {
        {"printf widths", widePrintf, QString()},
        {"format width", QStringLiteral("length(format('%2147483647d', 1))"), QString()},
        {"zeroblob", QStringLiteral("length(zeroblob(200000))"), QString()},
        {"randomblob", QStringLiteral("length(randomblob(200000))"), QString()},
        {"replace growth",
         QStringLiteral("length(replace(replace(replace(hex(zeroblob(1000)), '0', '000000'), '0', '000000'), "
                        "'0', '000000'))"),
         QString()},
        {"quadratic search", QStringLiteral("instr(%1, substr(%1, 1, 128000) || 'x')").arg(big), QString()},
        {"quadratic trim", QStringLiteral("length(trim(%1, hex(randomblob(120000))))").arg(big), QString()},
        {"tokenizer", QStringLiteral("fts3_tokenizer('simple')"), QString()},
        {"extension", QStringLiteral("load_extension('/tmp/x.so')"), QString()},
        {"in the condition", QStringLiteral("name"), QStringLiteral("printf('%.*c', 2147483647, 'x') <> ''")},
    };
    for (const SqlCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const Reply reply = call("AA_GetPackData", packBody(QStringLiteral("aa_printway a"), c.fields, c.condition));
        // The 3 s statement budget, with room for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        EXPECT_EQ(reply.status, 400);
        const QJsonObject a = answer(reply);
        EXPECT_FALSE(a.contains(QStringLiteral("datacontent")));
        EXPECT_TRUE(a.value(QStringLiteral("msg")).toString().startsWith(QStringLiteral("查询失败")))
            << reply.body.data();
    }
    const qrx::MemTable served =
        pack(QStringLiteral("aa_printway a"),
             QStringLiteral("upper(name) as n, length(name) as l, coalesce(useflag, 0) as u"), QStringLiteral("name"),
             QStringLiteral("a.name like '%打印%' and abs(a.useflag) = 0"));
    EXPECT_GE(served.recordCount(), 1);
    EXPECT_EQ(nextBill(1).recordCount(), 1);
}

TEST_F(ServerHostileTest, HeldCallsLeaveTheAdminSwitchesServed) {
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resume" : "shut down");
        startServer({});
        useClientTimeouts(*m_client);
        ASSERT_EQ(postText("/admin/stop-answering", "").status, 200);
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 40; ++i) {
            held.push_back(std::make_unique<RawConnection>(m_server->port()));
            ASSERT_TRUE(held.back()->send(framed(methodPath("AA_GetAccount"), kAccountBody)));
        }
        // Every call has been read once the journal lists it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (admin("/admin/requests").size() < 40 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(postText(resume ? "/admin/resume-answering" : "/admin/shutdown", "").status, 200);
        for (const auto& connection : held) {
            const int status = connection->answerStatus(30s);
            EXPECT_TRUE(status == 200 || status == 503) << status;
        }
        EXPECT_EQ(call("AA_GetAccount", kAccountBody.c_str()).status, resume ? 200 : 0);
    }
}

TEST_F(ServerHostileTest, AHeldCallIsAnsweredAfterTheHoldBound) {
    startServer({QStringLiteral("--hold-seconds"), QStringLiteral("1")});
    useClientTimeouts(*m_client);
    ASSERT_EQ(postText("/admin/stop-answering", "").status, 200);
    const Reply held = call("AA_GetAccount", kAccountBody.c_str());
    EXPECT_EQ(held.status, 503);
    EXPECT_TRUE(isErrorAnswer(held));
}

TEST_F(ServerHostileTest, SlowConnectionsDoNotStarveRealCalls) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(m_server->port()));
        ASSERT_TRUE(slow.back()->send("POST " + methodPath("AA_LinkSrv") + " HTTP/1.1\r\nX-Slow: "));
    }
    std::atomic<bool> dripping = true;
    std::thread drip([&] {
        while (dripping) {
            for (const auto& connection : slow)
                connection->send("x"); // fails quietly once the server has given up on it
            std::this_thread::sleep_for(1s);
        }
    });
    EXPECT_EQ(call("AA_GetAccount", kAccountBody.c_str()).status, 200);
    EXPECT_EQ(get("/admin/pending").status, 200);
    dripping = false;
    drip.join();
}

// The answer the server sent before closing: one answer only, JSON, and the connection closed soon after.
struct ClosingAnswer {
    int answers = 0;
    int status = 0;
    bool json = false;
    bool saysClose = false;
    bool closed = false;
};

ClosingAnswer readClosingAnswer(RawConnection& connection) {
    ClosingAnswer result;
    const std::string bytes = connection.readUntilClosed(10s, &result.closed);
    for (size_t at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1))
        ++result.answers;
    if (bytes.rfind("HTTP/1.1 ", 0) == 0 && bytes.size() >= 12)
        result.status = std::stoi(bytes.substr(9, 3));
    const size_t bodyAt = bytes.find("\r\n\r\n");
    const std::string head = bytes.substr(0, bodyAt);
    result.saysClose = head.find("Connection: close") != std::string::npos;
    if (bodyAt != std::string::npos)
        result.json = QJsonDocument::fromJson(QByteArray::fromStdString(bytes.substr(bodyAt + 4)))
                          .object()
                          .contains(QStringLiteral("error"));
    return result;
}

// Requests whose head is too long or whose body has no usable length: one JSON answer at once, and the connection
// is closed, while the peer still keeps its side open.
TEST_F(ServerHostileTest, BrokenFramingGetsOneJsonAnswerAndTheConnectionClosedAtOnce) {
    const std::string path = methodPath("AA_GetAccount");
    std::string manyHeaders;
    while (manyHeaders.size() < 70 * 1024)
        manyHeaders += "X-Filler: " + std::string(100, 'y') + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"one 70 KB header",
         framed(path, kAccountBody).insert(path.size() + 17, "X-Big: " + std::string(70 * 1024, 'z') + "\r\n"), 431},
        {"70 KB of headers", rawRequest(path, manyHeaders + "Content-Length: 17\r\n", kAccountBody), 431},
        {"a 20 KB request line", "GET /" + std::string(20 * 1024, 'p') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
        {"length -1", rawRequest(path, "Content-Length: -1\r\n", kAccountBody), 400},
        {"length of 23 digits", rawRequest(path, "Content-Length: 12345678901234567890123\r\n", kAccountBody), 413},
        {"length past the limit", rawRequest(path, "Content-Length: 1048577\r\n", kAccountBody), 413},
        {"two lengths", rawRequest(path, "Content-Length: 17\r\nContent-Length: 18\r\n", kAccountBody), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(m_server->port());
        ASSERT_TRUE(connection.send(c.request));
        const auto start = std::chrono::steady_clock::now();
        const ClosingAnswer answer = readClosingAnswer(connection);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.answers, 1);
        EXPECT_TRUE(answer.json);
        EXPECT_TRUE(answer.saysClose);
        EXPECT_TRUE(answer.closed);
        // At once: the old server waited for a body it would never take (10 s).
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    EXPECT_TRUE(stillServes());
}

// Requests sent back to back in one write, the last one closing: each is answered, in order, and only then is the
// connection closed.
TEST_F(ServerHostileTest, PipelinedRequestsAreAllAnsweredInOrder) {
    const std::string account = framed(methodPath("AA_GetAccount"), kAccountBody);
    const std::string link = framed(methodPath("AA_LinkSrv"), R"({"loginflag":"0","cltpwd":""})");
    const std::string last = rawRequest(
        methodPath("AA_GetAccount"),
        "Connection: close\r\nContent-Length: " + std::to_string(kAccountBody.size()) + "\r\n", kAccountBody);
    RawConnection connection(m_server->port());
    ASSERT_TRUE(connection.send(account + link + account + last));
    bool closed = false;
    const std::string bytes = connection.readUntilClosed(10s, &closed);
    EXPECT_TRUE(closed);
    std::vector<size_t> answers;
    for (size_t at = bytes.find("HTTP/1.1 200"); at != std::string::npos; at = bytes.find("HTTP/1.1 200", at + 1))
        answers.push_back(at);
    ASSERT_EQ(answers.size(), 4u) << bytes;
    EXPECT_LT(bytes.find("linkstatus"), answers[2]);
    EXPECT_GT(bytes.find("linkstatus"), answers[1]);
}

// A path cannot add a line of its own to the server's log.
TEST_F(ServerHostileTest, APathCannotForgeALogLine) {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("server.log"));
    m_server = std::make_unique<ServerProcess>();
    m_server->setLogFile(logPath);
    ASSERT_TRUE(m_server->start()) << utf8(m_server->error());
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    for (const char* path : {"/api/getmywanip.php%0aPOST%20/forged%20200", "/x%0d%0aPOST%20/forged%20200",
                             "/QRXSrv/5.0/TServerMethods1/AA_GetAccount/%0APOST%20/forged%20200"}) {
        RawConnection connection(m_server->port());
        ASSERT_TRUE(connection.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_NE(connection.answerStatus(10s), 0);
    }
    EXPECT_TRUE(stillServes());
    // A worker logs just after its answer is sent: four lines, with the last call's.
    const auto logLines = [&logPath] {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (logLines() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    m_server->stop();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    const QList<QByteArray> lines = text.split('\n');
    int escaped = 0;
    for (const QByteArray& line : lines) {
        EXPECT_FALSE(line.startsWith("POST /forged")) << line.constData();
        EXPECT_FALSE(line.contains('\r')) << line.constData();
        escaped += line.contains("\\x0a") ? 1 : 0;
    }
    EXPECT_EQ(escaped, 3) << text.constData();
}

// Many peers at once, each within its own limits: the poll and the style list of another client are still
// answered within 2 s.
class ServerCrowdTest : public ServerHostileTest {
protected:
    void SetUp() override {
        ServerHostileTest::SetUp();
        // A thousand connections need as many descriptors here as in the server.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // A few rounds of the other client's calls, each on a connection of its own as the client makes them.
    void expectOthersServed() {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const auto timed = [this](const char* method, const QByteArray& body) {
                httplib::Client client("127.0.0.1", m_server->port());
                useClientTimeouts(client);
                const auto start = std::chrono::steady_clock::now();
                const auto res =
                    client.Post(methodPath(method), body.constData(), size_t(body.size()), "application/json;UTF-8;");
                const auto took = std::chrono::steady_clock::now() - start;
                std::cerr << method << " answered in "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
                EXPECT_TRUE(res && res->status == 200) << method;
                EXPECT_LT(took, 2s) << method << " took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
                return res ? QByteArray::fromStdString(res->body) : QByteArray();
            };
            const QByteArray poll =
                timed("AA_GetPackData", packBody(QStringLiteral("v_pr_autoprint a"), QStringLiteral("top 1 *"),
                                                 QStringLiteral("a.by_printwayid=1"), QStringLiteral("by_id asc")));
            EXPECT_EQ(table(answer({200, poll})).recordCount(), 1);
            const QByteArray styles = timed("PR_Warn", R"({"loginflag":"0","accountid":"-1","opid":"-3"})");
            EXPECT_GT(table(answer({200, styles})).recordCount(), 0);
            std::this_thread::sleep_for(300ms);
        }
    }
};

TEST_F(ServerCrowdTest, SixteenHeavyClientsLeaveOtherCallsServed) {
    QString crossJoin = QStringLiteral("(select count(*) from aa_printway p1");
    for (int i = 2; i <= 16; ++i)
        crossJoin += QStringLiteral(", aa_printway p%1").arg(i);
    crossJoin += QLatin1Char(')');
    const QByteArray heavy = packBody(QStringLiteral("aa_printway a"), crossJoin, QString());
    std::atomic<bool> running = true;
    std::atomic<int> answered = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", m_server->port());
            useClientTimeouts(client);
            while (running)
                if (client.Post(methodPath("AA_GetPackData"), heavy.constData(), size_t(heavy.size()),
                                "application/json;UTF-8;"))
                    ++answered;
        });
    std::this_thread::sleep_for(1s); // every heavy client has its statement in
    expectOthersServed();
    running = false;
    for (std::thread& t : clients)
        t.join();
    EXPECT_GT(answered, 0);
}

TEST_F(ServerCrowdTest, TwoHundredFiftySlowSendersLeaveOtherCallsServed) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 250; ++i) {
        slow.push_back(std::make_unique<RawConnection>(m_server->port()));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send("P");
    }
    std::atomic<bool> dripping = true;
    std::thread drip([&] {
        const std::string request = framed(methodPath("AA_GetAccount"), kAccountBody).substr(1);
        for (size_t at = 0; dripping && at < request.size(); ++at) {
            for (const auto& connection : slow)
                connection->send(request.substr(at, 1)); // fails quietly once the server has given up on it
            std::this_thread::sleep_for(1s);
        }
    });
    std::this_thread::sleep_for(1s);
    expectOthersServed();
    dripping = false;
    drip.join();
}

TEST_F(ServerCrowdTest, AThousandIdleConnectionsLeaveOtherCallsServed) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<RawConnection>(m_server->port()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    expectOthersServed();
}

// The server's resident memory after the fuzz run. AddressSanitizer holds freed blocks back (a quarantine of
// 256 MiB by default) and adds shadow memory, redzones and allocator caches: there the server levels off near
// 520 MiB however long the run (about 300 MiB after the default 3 s), so a server that keeps growing still fails.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
constexpr qint64 kResidentBoundKiB = (kAddressSanitizer ? 640 : 128) * 1024;

// Mutated requests to every method: each is answered, the server never crashes, hangs or grows without bound.
// QRX_FUZZ_SECONDS and QRX_FUZZ_SEED make a longer or another run.
TEST_F(ServerHostileTest, RandomRequestsAreAllAnswered) {
    const qint64 seconds =
        qEnvironmentVariableIsSet("QRX_FUZZ_SECONDS") ? qEnvironmentVariable("QRX_FUZZ_SECONDS").toLongLong() : 3;
    const unsigned seed =
        qEnvironmentVariableIsSet("QRX_FUZZ_SEED") ? qEnvironmentVariable("QRX_FUZZ_SEED").toUInt() : 20261214;
    std::cerr << "seed " << seed << ", " << seconds << " s\n";
    BodyMutator mutator(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        const Sample& sample = samples()[mutator.pick(samples().size())];
        const std::string body = mutator.mutate(sample.body);
        const Reply reply =
            postText(methodPath(mutator.pick(20) == 0 ? "AA_" + std::to_string(mutator.pick(9)) : sample.method), body);
        ASSERT_NE(reply.status, 0) << "no answer to " << sample.method << " " << body.substr(0, 200);
        ++sent;
    }
    std::cerr << sent << " requests\n";
    EXPECT_TRUE(stillServes());
    EXPECT_LT(memoryKiB(m_server->processId(), "VmRSS:"), kResidentBoundKiB);
}

} // namespace
