/*
 * Tests drive CallServer against a loopback HTTP server and check how each ReplyUse turns a status
 * and body into either a ServerReply or a qrx::Error. The fixture points the shared
 * Server.SrvBaseUrl at the loopback server before each test. Calls that pass only a ReplyUse build
 * their address from that global, while CallOptions.baseUrl replaces it for a single call. Every
 * call, raising or not, is also checked for the request that arrived: a POST to the base path plus
 * the method name, with the envelope's UTF-8 text as body. ServerBaseUrl is checked on its own as
 * plain text joining.
 */
#include "core/ServerCall.h"
#include "LoopbackServer.h"
#include "core/AppState.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

using qrx::ReplyShape;
using qrx::test::LoopbackServer;

namespace {

class ServerCallTest : public ::testing::Test {
protected:
    void SetUp() override { Server.SrvBaseUrl = server.url("/QRXSrv/1.0/TServerMethods1/"); }
    // The base address is global, so clearing it keeps later tests from reaching a server that
    // this fixture owned.
    void TearDown() override { Server.SrvBaseUrl = QString(); }

    LoopbackServer server;
    qrx::Http client;
};

// Each call builds a new envelope, and the test compares the sent body with a second
// envelope().toUtf8(), so two builds must give the same text.
qrx::RequestEnvelope envelope() {
    qrx::RequestEnvelope request;
    request.addNumber(QStringLiteral("tbid"), 7).addString(QStringLiteral("condition"), QStringLiteral("单据"));
    return request;
}

} // namespace

// With Envelope use, any status passes and only an empty result array or no member raises. Answer
// use raises unless the shape is Answer, and adds the HTTP status to the message when it is not
// 200 (404 gives "（HTTP 404）", 200 gives none). An empty result array keeps its own message even
// with Answer use. Status use never reads the body, so the shape stays NotJson even for a valid
// answer: 200 and 204 pass, 302 and 500 raise.
TEST_F(ServerCallTest, EachUseJudgesTheReplyItsWay) {
    const QByteArray answer = R"({"result":[{"msg":"ok"}]})";
    struct Case {
        const char* name;
        ReplyUse use;
        int status;
        QByteArray body;
        const char* raises; // nullptr: no error; else the whole message
        ReplyShape shape;
    };
    const std::vector<Case> cases = {
        {"answer", ReplyUse::Envelope, 200, answer, nullptr, ReplyShape::Answer},
        {"answer with status 500", ReplyUse::Envelope, 500, answer, nullptr, ReplyShape::Answer},
        {"not JSON", ReplyUse::Envelope, 502, "<html>502</html>", nullptr, ReplyShape::NotJson},
        {"not an object", ReplyUse::Envelope, 200, R"("busy")", nullptr, ReplyShape::NotObject},
        {"first member not an array", ReplyUse::Envelope, 200, R"({"error":"x"})", nullptr, ReplyShape::FirstNotArray},
        {"first element not an object", ReplyUse::Envelope, 200, R"({"result":["x"]})", nullptr,
         ReplyShape::FirstNotObject},
        {"empty result array", ReplyUse::Envelope, 200, R"({"result":[]})", "The server's reply holds an empty result",
         ReplyShape::EmptyArray},
        {"no member", ReplyUse::Envelope, 200, "{}", "The server's reply holds no member", ReplyShape::NoMembers},
        {"required answer", ReplyUse::Answer, 500, answer, nullptr, ReplyShape::Answer},
        {"required answer missing", ReplyUse::Answer, 200, "<html/>", "服务器的回复无法识别", ReplyShape::NotJson},
        {"required answer missing, status 404", ReplyUse::Answer, 404, R"({"error":"x"})",
         "服务器的回复无法识别（HTTP 404）", ReplyShape::FirstNotArray},
        {"required answer, empty result", ReplyUse::Answer, 200, R"({"result":[]})",
         "The server's reply holds an empty result", ReplyShape::EmptyArray},
        {"status 200, body ignored", ReplyUse::Status, 200, "<html/>", nullptr, ReplyShape::NotJson},
        {"status 204", ReplyUse::Status, 204, "", nullptr, ReplyShape::NotJson},
        {"status 500 with an answer", ReplyUse::Status, 500, answer, "服务器回复 HTTP 500", ReplyShape::NotJson},
        {"status 302", ReplyUse::Status, 302, "", "服务器回复 HTTP 302", ReplyShape::NotJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.status, c.body);
        try {
            const ServerReply reply = CallServer(client, QStringLiteral("PR_Print/"), envelope(), c.use);
            EXPECT_EQ(c.raises, nullptr);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.shape, c.shape);
            // ASSERT returns from the whole test function, so a wrong presence of the answer ends
            // the loop rather than only this case.
            ASSERT_EQ(reply.answer.has_value(), c.shape == ReplyShape::Answer);
            if (reply.answer) {
                EXPECT_EQ(reply.answer->value(QStringLiteral("msg")), QStringLiteral("ok"));
            }
            // None of these calls sets keepBody, because passing a bare ReplyUse leaves it off.
            EXPECT_TRUE(reply.body.isEmpty()); // only kept when asked
        } catch (const qrx::Error& e) {
            // A raised error is only accepted if the case names one, and the whole message must
            // match.
            ASSERT_NE(c.raises, nullptr) << e.message().toStdString();
            EXPECT_EQ(e.message(), QString::fromUtf8(c.raises));
        }
        // These checks run after both the normal and the raising path, so even a call that raises
        // must first have sent its request.
        const auto request = server.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/QRXSrv/1.0/TServerMethods1/PR_Print/");
        EXPECT_EQ(request.body, envelope().toUtf8());
    }
}

TEST_F(ServerCallTest, AnotherBaseAddressAndTheReplyAsItCame) {
    // The body starts with a UTF-8 byte order mark, which must not stop parsing, and holds 12.50,
    // whose value comes back as the text "12.50" with its trailing zero.
    const QByteArray body = "\xEF\xBB\xBF{\"result\":[{\"linkstatus\":\"ok\",\"n\":12.50}]}";
    server.answer(200, body);
    // Giving "2.0" as the version puts it in the path, as the check on the request path shows.
    const QString base =
        ServerBaseUrl(QStringLiteral("127.0.0.1"), QString::number(server.port()), QStringLiteral("2.0"));
    CallOptions options;
    options.baseUrl = base;
    options.keepBody = true;
    const ServerReply reply = CallServer(client, QStringLiteral("AA_LinkSrv/"), envelope(), options);
    EXPECT_EQ(server.lastRequest().path, "/QRXSrv/2.0/TServerMethods1/AA_LinkSrv/");
    EXPECT_EQ(reply.body, body); // untouched by the parse in place
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->value(QStringLiteral("n")), QStringLiteral("12.50"));
}

// Nothing is expected to listen on port 1, and every use raises for it, so a failed connection is
// never judged by the use.
TEST_F(ServerCallTest, NetworkFailuresRaiseForEveryUse) {
    for (const ReplyUse use : {ReplyUse::Envelope, ReplyUse::Answer, ReplyUse::Status}) {
        Server.SrvBaseUrl = QStringLiteral("http://127.0.0.1:1/QRXSrv/1.0/TServerMethods1/");
        EXPECT_THROW(CallServer(client, QStringLiteral("PR_Update/"), envelope(), use), qrx::Error);
    }
}

// No trimming or checking is done: " 211" keeps its space, and "1.30" is not shortened.
TEST(ServerBaseUrl, TextsAsGiven) {
    EXPECT_EQ(ServerBaseUrl(QStringLiteral("srv.example"), QStringLiteral("8080"), QStringLiteral("1.0")),
              QStringLiteral("http://srv.example:8080/QRXSrv/1.0/TServerMethods1/"));
    // The connection dialog passes what was typed, untouched.
    EXPECT_EQ(ServerBaseUrl(QStringLiteral("10.0.0.2"), QStringLiteral(" 211"), QStringLiteral("1.30")),
              QStringLiteral("http://10.0.0.2: 211/QRXSrv/1.30/TServerMethods1/"));
}
