#include "platform/Http.h"
#include "LoopbackServer.h"
#include "RawPeer.h"
#include "platform/Error.h"
#include "platform/Jobs.h"

#include <QSet>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

using namespace qrx;
using qrx::test::LoopbackServer;

namespace {

QString lower(const std::string& s) {
    return QString::fromStdString(s).toLower();
}

std::map<QString, std::string> headerMap(const LoopbackServer::Request& r) {
    std::map<QString, std::string> m;
    for (const auto& [name, value] : r.headers)
        m[lower(name)] = value;
    return m;
}

} // namespace

TEST(Http, PostSendsExactlyTheProgramsHeadersAndTheBodyBytes) {
    LoopbackServer server;
    server.answer(200, "{}");
    Http client;
    const QByteArray body = QStringLiteral("{\"condition\":\"名称='打印'\"}").toUtf8();
    const HttpResponse response = client.post(server.url("/QRXSrv/1.0/TServerMethods1/AA_GetPackData/"), body);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, QByteArray("{}"));

    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/QRXSrv/1.0/TServerMethods1/AA_GetPackData/");
    EXPECT_EQ(request.body, body);
    const std::map<QString, std::string> expected = {
        {QStringLiteral("host"), "127.0.0.1:" + std::to_string(server.port())},
        {QStringLiteral("accept"), "application/json;"},
        {QStringLiteral("accept-charset"), "UTF-8"},
        {QStringLiteral("accept-encoding"), "UTF-8"},
        {QStringLiteral("accept-language"), "zh-CN"},
        {QStringLiteral("content-type"), "application/json;UTF-8;"},
        {QStringLiteral("user-agent"), Http::defaultUserAgent().toStdString()},
        {QStringLiteral("content-length"), std::to_string(body.size())},
    };
    EXPECT_EQ(request.headers.size(), expected.size());
    EXPECT_EQ(headerMap(request), expected);
}

TEST(Http, GetAndOwnSettings) {
    LoopbackServer server;
    server.answer(200, "[General]\nver=1.4\n");
    Http::Settings settings;
    settings.accept = "text/html";
    settings.userAgent = "QrxUpdate";
    settings.contentType.clear(); // left out altogether
    Http client(settings);
    EXPECT_EQ(client.get(server.url("/clt.ini")).body, QByteArray("[General]\nver=1.4\n"));
    const auto headers = headerMap(server.lastRequest());
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(headers.at(QStringLiteral("accept")), "text/html");
    EXPECT_EQ(headers.at(QStringLiteral("user-agent")), "QrxUpdate");
    EXPECT_EQ(headers.count(QStringLiteral("content-type")), 0u);
    EXPECT_EQ(headers.count(QStringLiteral("content-length")), 0u);
}

TEST(Http, ErrorStatusStillGivesTheBody) {
    LoopbackServer server;
    server.answer(500, R"({"result":[{"msg":"x"}]})");
    Http client;
    const HttpResponse response = client.post(server.url(), "{}");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, QByteArray(R"({"result":[{"msg":"x"}]})"));
}

TEST(Http, NetworkFailuresRaiseClearErrors) {
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        QString url;
        QStringList messageParts;
    };
    const std::vector<Case> cases = {
        {"refused",
         QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort),
         {QStringLiteral("127.0.0.1:%1").arg(closedPort)}},
        {"unknown host",
         QStringLiteral("http://qrx-no-such-host.invalid/x"),
         {QStringLiteral("qrx-no-such-host.invalid")}},
        {"bad address", QStringLiteral("htp:/broken"), {QStringLiteral("htp:/broken")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Http client;
        client.setConnectTimeout(2000);
        try {
            client.post(c.url, "{}");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            for (const QString& part : c.messageParts)
                EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("failed"))) << e.message().toStdString();
        }
    }
}

TEST(Http, ServerThatNeverAnswersIsBoundedByTheResponseTimeout) {
    LoopbackServer server;
    server.hold();
    Http client;
    client.setResponseTimeout(250);
    const auto start = std::chrono::steady_clock::now();
    try {
        client.post(server.url(), "{}");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("timed out"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("250 ms"))) << e.message().toStdString();
    }
    // Bounded, not measured: far below the 30 s default.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    server.release();
    // The client is usable again afterwards.
    server.answer(200, "ok");
    client.setResponseTimeout(30000);
    EXPECT_EQ(client.post(server.url(), "{}").body, QByteArray("ok"));
}

TEST(Http, CallOfAJobToldToStopGivesUp) {
    LoopbackServer server;
    server.hold();
    Http client;
    QString failure;
    {
        JobHost host;
        host.start(nullptr, {QStringLiteral("Poll"), std::chrono::milliseconds(0)}, [&] {
            try {
                client.post(server.url(), "{}");
            } catch (const Error& e) {
                failure = e.message();
            }
        });
        EXPECT_TRUE(host.waitForJobs(nullptr, std::chrono::seconds(20)));
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("abandoned"))) << failure.toStdString();
    server.release();
}

TEST(Http, ReceiveCallbackSeesProgressAndCanAbort) {
    LoopbackServer server;
    const QByteArray big(4 * 1024 * 1024, 'x');
    server.answer(200, big);
    Http client;
    std::vector<std::pair<qint64, qint64>> seen;
    client.setReceiveDataCallback([&](qint64 total, qint64 read) {
        seen.emplace_back(total, read);
        return false;
    });
    HttpResponse full = client.get(server.url("/cltupdate.exe"));
    EXPECT_FALSE(full.aborted);
    EXPECT_EQ(full.body.size(), big.size());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first, big.size());
    EXPECT_EQ(seen.back().second, big.size());

    client.setReceiveDataCallback([](qint64, qint64 read) { return read > 0; });
    const HttpResponse cut = client.get(server.url("/cltupdate.exe"));
    EXPECT_TRUE(cut.aborted);
    EXPECT_LT(cut.body.size(), big.size());
}

TEST(Http, OneClientServesOneCallAtATime) {
    LoopbackServer server;
    std::atomic<int> active{0}, most{0};
    server.setHandler([&](const LoopbackServer::Request& r) {
        const int now = ++active;
        most = std::max(most.load(), now);
        --active;
        return LoopbackServer::Answer{200, r.body};
    });
    Http client;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const QByteArray body = QByteArray::number(t * 100 + i);
                if (client.post(server.url(), body).body == body)
                    ++good;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 80);
    EXPECT_EQ(most.load(), 1);
}

// The client talks to its server directly: proxy settings of the environment are not followed.
TEST(Http, ProxyVariablesOfTheEnvironmentAreNotFollowed) {
    LoopbackServer server;
    server.answer(200, "{}");
    LoopbackServer proxy; // would record any request sent through it
    proxy.answer(200, "from the proxy");
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const QString& proxyUrl : {proxy.url(), QStringLiteral("http://127.0.0.1:1")}) {
        SCOPED_TRACE(proxyUrl.toStdString());
        std::vector<std::pair<const char*, QByteArray>> saved;
        for (const char* name : names) {
            saved.emplace_back(name, qgetenv(name));
            qputenv(name, proxyUrl.toUtf8());
        }
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
        const size_t proxied = proxy.requests().size();
        Http client;
        HttpResponse response;
        EXPECT_NO_THROW(response = client.post(server.url("/QRXSrv/1.0/TServerMethods1/PR_Warn/"), "{}"));
        EXPECT_EQ(response.body, QByteArray("{}"));
        EXPECT_EQ(headerMap(server.lastRequest()).count(QStringLiteral("proxy-connection")), 0u);
        EXPECT_EQ(proxy.requests().size(), proxied);
        // The vendor's web server on the internet goes through the station's proxy.
        if (proxyUrl == proxy.url()) {
            Http::Settings vendor;
            vendor.environmentProxy = true;
            Http web(vendor);
            EXPECT_EQ(web.get(server.url("/api/getmywanip.php")).body, QByteArray("from the proxy"));
            EXPECT_EQ(proxy.requests().size(), proxied + 1);
        }
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
}

// A peer that keeps sending a byte now and then never lets a time-out that counts from the last byte run out: the
// call still ends by its deadline, the connection time-out plus the response time-out.
TEST(Http, AReplyThatTricklesEndsByTheDeadlineOfTheCall) {
    using qrx::test::RawPeer;
    const struct {
        const char* what;
        std::string head; // sent at once; the rest a byte every 200 ms
        std::string rest;
    } cases[] = {
        {"in the status line and headers", "",
         "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(2000, 'p') + "\r\nContent-Length: 100000\r\n\r\n"},
        {"in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{", std::string(100000, ' ')},
        {"in a body of unknown length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n186a0\r\n",
         std::string(100000, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer([&](RawPeer::Connection& connection) {
            connection.readRequest();
            if (!connection.send(c.head))
                return;
            for (const char byte : c.rest)
                if (!connection.send(std::string_view(&byte, 1)) || !connection.pause(std::chrono::milliseconds(200)))
                    return;
        });
        Http client;
        client.setConnectTimeout(500);
        client.setResponseTimeout(3000); // far longer than the pause between bytes: only the deadline can end it
        const auto start = std::chrono::steady_clock::now();
        try {
            client.post(peer.url(), "{}");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("timed out"))) << e.message().toStdString();
        }
        // Bounded, not measured: the trickle alone would last several minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
}

// A reply body larger than the client's cap is refused with an error, announced or not; one at the cap is taken.
TEST(Http, ReplyBodiesAreCappedWithAClearError) {
    using qrx::test::RawPeer;
    constexpr qint64 cap = 100000;
    const auto chunked = [](qint64 size) {
        std::string body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (qint64 left = size; left > 0; left -= 10000) {
            const qint64 n = std::min<qint64>(left, 10000);
            char line[32];
            std::snprintf(line, sizeof line, "%llx\r\n", static_cast<unsigned long long>(n));
            body += line + std::string(size_t(n), 'x') + "\r\n";
        }
        return body + "0\r\n\r\n";
    };
    const auto announced = [](qint64 size) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
               std::string(size_t(size), 'x');
    };
    const struct {
        const char* what;
        std::string reply;
        bool refused;
    } cases[] = {
        {"announced, at the cap", announced(cap), false},
        {"announced, one byte more", announced(cap + 1), true},
        {"announced as huge, nothing sent", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n", true},
        {"chunked, at the cap", chunked(cap), false},
        {"chunked, beyond the cap", chunked(3 * cap), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer([&](RawPeer::Connection& connection) {
            connection.readRequest();
            connection.send(c.reply);
            connection.pause(std::chrono::seconds(30)); // the client closes first
        });
        Http::Settings settings;
        settings.maxBodyBytes = cap;
        Http client(settings);
        try {
            const HttpResponse response = client.get(peer.url());
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(response.body.size(), cap);
        } catch (const Error& e) {
            EXPECT_TRUE(c.refused) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("larger than 100000 bytes"))) << e.message().toStdString();
        }
    }
}
