/*
 * Tests RemoteQuery against a loopback HTTP server. It checks what each kind of reply leaves in
 * the target table and in the day's error log, the exact request body that is sent, and how
 * network failures end. The fixture points the program folder and the server URL at ones the test
 * owns, and sets account 3 and operator 9, which reappear as 0_3_9 in every logged line. Good
 * replies wrap a Base64-encoded FdJson data set of two bills in a result array.
 */
#include "core/RemoteQuery.h"
#include "LoopbackServer.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "platform/Base64.h"
#include "server/FdJsonWriter.h"

#include <QDate>

#include <gtest/gtest.h>

using qrx::test::LoopbackServer;
using qrx::test::TestFolder;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Two bills as the server's view would send them.
QByteArray billsContent() {
    qrx::MemTable t;
    t.open({{s("by_id"), qrx::FieldType::Integer}, {s("billcode"), qrx::FieldType::String}},
           {{qint64(7), s("XS-0007")}, {qint64(9), s("销售单9")}});
    // The data set is written as FdJson under the view name and then Base64-encoded, so it can sit
    // in datacontent as a JSON string.
    return qrx::EncodeBase64(qrx::WriteFdJson(t, s("v_pr_autoprint")));
}

QByteArray answer(const QByteArray& members) {
    // Wraps the members in one object inside a result array: members "a":1 give
    // {"result":[{"a":1}]}.
    return R"({"result":[{)" + members + "}]}";
}

// The error log lines written today, without byte-order marks and line ends.
QStringList errorLogLines(const TestFolder& folder) {
    const QByteArray bytes = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog")));
    // The log is read as UTF-16 at two bytes per code unit, so halving the size drops an odd
    // trailing byte.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    // Byte-order marks are removed wherever they occur, so none is left stuck to the front of the
    // first line.
    text.remove(QChar(0xFEFF));
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

class RemoteQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Program.AppDir = folder.path();
        Server.SrvBaseUrl = server.url("/QRXSrv/1.0/TServerMethods1/");
        Current.CurAccountId = 3;
        Current.CurOperatorId = 9;
    }
    void query(qrx::MemTable& target, const QString& condition = s("a.by_printwayid=1")) {
        RemoteQuery(target, client, s("v_pr_autoprint a"), s("top 1 *"), s("by_id asc"), condition);
    }

    TestFolder folder{false};
    LoopbackServer server;
    qrx::Http client;
};

} // namespace

TEST_F(RemoteQueryTest, RepliesAndWhatTheyLeave) {
    const QByteArray content = billsContent();
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        int rows;            // -1: the target stays closed
        const char* logPart; // nullptr: no error-log line
    };
    // Each case starts from a target already open on a stale one-field table. A closed target
    // afterwards therefore shows that the query closed it, and a loaded one shows that the old
    // fields were replaced. The cases show that status 500 with a good body still loads. They show
    // that datapage and datacount are accepted as numbers or texts. They show that the root's
    // first member is used whatever its name.
    const std::vector<Case> cases = {
        {"good reply", 200, answer("\"datacontent\":\"" + content + R"(","datapage":"1","datacount":"2")"), 2, nullptr},
        {"status 500 with a good body", 500, answer("\"datacontent\":\"" + content + R"(","datapage":1,"datacount":2)"),
         2, nullptr},
        {"first member of another name", 200,
         QByteArray(R"({"data":[{"datacontent":")" + content + R"(","datapage":"1","datacount":"2"}]})"), 2, nullptr},
        {"empty datacontent", 200, answer(R"("datacontent":"","datapage":"0","datacount":"0")"), -1, nullptr},
        {"empty result array", 200, R"({"result":[]})", -1, "empty result"},
        {"not JSON", 500, "<html>Internal Server Error</html>", -1, nullptr},
        {"first member not an array", 200, R"({"error":"x"})", -1, nullptr},
        {"malformed Base64", 200, answer(R"("datacontent":"@@@@","datapage":"1","datacount":"1")"), -1, "Base64"},
        {"not a data set", 200, answer("\"datacontent\":\"" + qrx::EncodeBase64("{\"x\":1}") + "\""), -1,
         "Invalid data set"},
        {"no datacontent", 200, answer(R"("datapage":"1")"), -1, "\"datacontent\""},
        // The rows are in before the counts are read; their failure is logged but the rows stay.
        {"no datacount", 200, answer("\"datacontent\":\"" + content + R"(","datapage":"1")"), 2, "\"datacount\""},
        {"datapage not an integer", 200,
         answer("\"datacontent\":\"" + content + R"(","datapage":"one","datacount":"2")"), 2, "'one'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows across cases, so each case counts only the lines added since it began.
        const int logBefore = int(errorLogLines(folder).size());
        server.answer(c.status, c.body);
        qrx::MemTable target(s("FDM_Master1"));
        target.open({{s("old"), qrx::FieldType::String}}, {{s("stale")}});
        query(target);
        if (c.rows < 0) {
            EXPECT_FALSE(target.active());
        } else {
            ASSERT_TRUE(target.active());
            EXPECT_EQ(target.recordCount(), c.rows);
            // After loading, the cursor stands on the first row, the bill with by_id 7.
            EXPECT_EQ(target.recNo(), 1);
            EXPECT_EQ(target.asInteger(s("by_id")), 7);
            target.next();
            // The field was written as billcode, so reading BILLCODE shows that field names match
            // without regard to case.
            EXPECT_EQ(target.asString(s("BILLCODE")), s("销售单9"));
        }
        const QStringList log = errorLogLines(folder);
        if (!c.logPart) {
            EXPECT_EQ(log.size(), logBefore);
        } else {
            ASSERT_EQ(log.size(), logBefore + 1);
            EXPECT_TRUE(log.last().contains(s("] [n_pc_common_10003] [0_3_9] "))) << log.last().toStdString();
            EXPECT_TRUE(log.last().contains(QString::fromUtf8(c.logPart))) << log.last().toStdString();
        }
    }
}

TEST_F(RemoteQueryTest, RequestHasTheNineMembersInOrderAsRawUtf8) {
    // The reply only has to parse; this test looks at the request alone.
    server.answer(200, answer(R"("datacontent":"")"));
    qrx::MemTable target;
    query(target, s("a.name='打印机' and a.remark like '%\"x\"%'"));
    const auto request = server.lastRequest();
    // The method name and a trailing slash are appended to the configured base URL.
    EXPECT_EQ(request.path, "/QRXSrv/1.0/TServerMethods1/AA_GetPackData/");
    // accountid, opid, flag and curpage go out as JSON numbers while loginflag is a text, and the
    // quotes inside the condition are escaped.
    const QByteArray expected =
        s(R"({"loginflag":"0","accountid":3,"opid":9,"flag":0,"tablename":"v_pr_autoprint a","fldname":"top 1 *",)"
          R"("sort":"by_id asc","curpage":1,"condition":"a.name='打印机' and a.remark like '%\"x\"%'"})")
            .toUtf8();
    EXPECT_EQ(request.body, expected);
    EXPECT_TRUE(request.body.contains("\xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA")) << "UTF-8 bytes, not \\u escapes";
    EXPECT_FALSE(request.body.contains("\\u"));
}

TEST_F(RemoteQueryTest, NetworkFailuresAreLoggedNotRaised) {
    // A server that never answers, bounded by a short response time-out.
    server.hold();
    // Limits the wait on the held server to 200 ms, so the query ends through the time-out path.
    client.setResponseTimeout(200);
    qrx::MemTable target;
    EXPECT_NO_THROW(query(target));
    EXPECT_FALSE(target.active());
    server.release();

    // Nothing listens on the port any more.
    int closedPort = 0;
    {
        // Created and destroyed in this scope only to get a port that was in use and is now
        // closed.
        LoopbackServer gone;
        closedPort = gone.port();
    }
    Server.SrvBaseUrl = QStringLiteral("http://127.0.0.1:%1/QRXSrv/1.0/TServerMethods1/").arg(closedPort);
    EXPECT_NO_THROW(query(target));
    EXPECT_FALSE(target.active());

    const QStringList log = errorLogLines(folder);
    // One line per failure: the time-out first, then the refused connection, which names the port.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains(s("[n_pc_common_10003] [0_3_9] ")) && log[0].contains(s("timed out")))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].contains(s("[n_pc_common_10003] [0_3_9] ")) && log[1].contains(QString::number(closedPort)))
        << log[1].toStdString();
}
