#pragma once

// A real HTTP server on 127.0.0.1 for the tests of the HTTP client and the server calls: it records every request
// and answers with a handler the test sets. A handler may hold a request until release() (a server that never
// answers in time), without sleeping.

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qrx::test {

class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers; // as sent, without the server's own entries
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        std::string contentType = "application/json; charset=utf-8";
    };
    using Handler = std::function<Answer(const Request&)>;

    LoopbackServer() {
        m_server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        m_server.set_tcp_nodelay(true); // else each answer on a kept-alive connection waits for a delayed ACK
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("the loopback test server could not bind a port");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running() && m_thread.joinable())
            std::this_thread::yield(); // stop() only works once the accept loop runs
    }
    ~LoopbackServer() {
        release();
        m_server.stop();
        m_thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    QString url(const char* path = "/") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path));
    }

    void setHandler(Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }
    void answer(int status, const QByteArray& body) {
        setHandler([status, body](const Request&) { return Answer{status, body}; });
    }
    // Requests are held until release() or the end of the server.
    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_released.notify_all();
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    Request lastRequest() const {
        std::lock_guard lock(m_mutex);
        return m_requests.empty() ? Request{} : m_requests.back();
    }

private:
    void serve(const httplib::Request& req, httplib::Response& res) {
        Request r{req.method, req.path, {}, QByteArray(req.body.data(), qsizetype(req.body.size()))};
        for (const auto& [name, value] : req.headers)
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                r.headers.emplace_back(name, value);
        Handler handler;
        {
            std::unique_lock lock(m_mutex);
            m_requests.push_back(r);
            handler = m_handler;
            m_released.wait(lock, [this] { return !m_holding; });
        }
        const Answer a = handler ? handler(r) : Answer{};
        res.status = a.status;
        res.set_content(std::string(a.body.constData(), size_t(a.body.size())), a.contentType);
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    Handler m_handler;
    std::vector<Request> m_requests;
};

} // namespace qrx::test
