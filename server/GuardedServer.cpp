#include "GuardedServer.h"

#include "AnswerWriter.h"

#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrxsrv {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait for a peer, so that a stopping server is noticed.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
// How long a refused connection's further bytes are read and dropped before it is closed: closing with unread
// bytes would reset the connection and could cost the peer the answer.
constexpr auto kLinger = std::chrono::seconds(1);
// Connections waiting to be taken; httplib's 5 would make a burst of connects wait for the peer's retry (1 s).
constexpr int kBacklog = 128;

struct Refusal {
    int status;
    QString message;
};

// Bodies without a length could grow past any limit, and encoded ones inflate past it after the check.
std::optional<Refusal> bodyRefusal(const httplib::Request& req) {
    const bool carriesBody =
        req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "PRI";
    if (req.has_header("Transfer-Encoding") || (carriesBody && !req.has_header("Content-Length")))
        return Refusal{411, QStringLiteral("请求须带Content-Length")};
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity")
        return Refusal{415, QStringLiteral("不支持的内容编码：") + QString::fromStdString(encoding)};
    return std::nullopt;
}

std::size_t contentLength(const httplib::Request& req) {
    return std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
}

void answerError(httplib::Response& res, int status, const QString& message) {
    const QByteArray body = AnswerWriter::error(message);
    res.status = status;
    res.set_content(body.constData(), std::size_t(body.size()), "application/json");
}

template <typename Query> void socketAddress(Query query, int sock, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &a->sin_addr, text.data(), socklen_t(text.size()));
        port = ntohs(a->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &a->sin6_addr, text.data(), socklen_t(text.size()));
        port = ntohs(a->sin6_port);
    }
    ip = text.data();
}

// One connection, read through a small buffer against the current request's deadline and byte budget.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(socket_t sock, const std::atomic<socket_t>& listener, Clock::duration readTimeout,
                  Clock::duration writeTimeout)
        : m_sock(sock), m_listener(listener), m_readTimeout(readTimeout), m_writeTimeout(writeTimeout) {}

    // False when no request begins within the idle time, or the server stops.
    bool awaitRequest(Clock::duration idle) const { return m_begin < m_end || waitToRead(Clock::now() + idle); }
    void startRequest(Clock::time_point deadline, std::size_t bytes) {
        m_deadline = deadline;
        m_budget = bytes;
    }
    // What may still be read of the current request.
    void allow(std::size_t bytes) { m_budget = bytes; }
    // Ends sending, then reads and drops what the peer still sends, for a while and up to a size.
    void drain(Clock::duration time, std::size_t bytes) {
        ::shutdown(m_sock, SHUT_WR);
        const auto until = Clock::now() + time;
        while (bytes > 0 && waitToRead(until)) {
            const ssize_t n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            if (n <= 0)
                return;
            bytes -= std::min(bytes, std::size_t(n));
        }
    }

    bool is_readable() const override { return m_begin < m_end || waitToRead(readLimit()); }
    bool is_writable() const override {
        pollfd p{m_sock, POLLOUT, 0};
        int n = 0;
        do
            n = ::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(m_writeTimeout).count()));
        while (n < 0 && errno == EINTR);
        return n > 0 && (p.revents & POLLOUT);
    }
    ssize_t read(char* ptr, std::size_t size) override {
        if (m_budget == 0)
            return -1;
        if (m_begin == m_end) {
            if (!waitToRead(readLimit()))
                return -1;
            const ssize_t n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            if (n <= 0)
                return n < 0 ? -1 : 0;
            m_begin = 0;
            m_end = std::size_t(n);
        }
        const std::size_t n = std::min({size, m_budget, m_end - m_begin});
        std::memcpy(ptr, m_buffer.data() + m_begin, n);
        m_begin += n;
        m_budget -= n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        return is_writable() ? ::send(m_sock, ptr, size, MSG_NOSIGNAL) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(::getpeername, m_sock, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(::getsockname, m_sock, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    Clock::time_point readLimit() const { return std::min(m_deadline, Clock::now() + m_readTimeout); }
    // True when the socket has bytes or news (closed, failed) before the time; false on time-out or stop.
    bool waitToRead(Clock::time_point until) const {
        while (m_listener != INVALID_SOCKET) {
            const auto left = until - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            pollfd p{m_sock, POLLIN, 0};
            const auto slice =
                std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(left, kWaitSlice));
            const int n = ::poll(&p, 1, int(slice.count()));
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    socket_t m_sock;
    const std::atomic<socket_t>& m_listener;
    Clock::duration m_readTimeout;
    Clock::duration m_writeTimeout;
    Clock::time_point m_deadline = Clock::time_point::max();
    std::size_t m_budget = 0;
    std::array<char, 16 * 1024> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : m_limits(limits) {
    set_payload_max_length(m_limits.bodyBytes);
    set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        const std::optional<Refusal> refusal = bodyRefusal(req);
        if (!refusal)
            return HandlerResponse::Unhandled;
        answerError(res, refusal->status, refusal->message);
        return HandlerResponse::Handled;
    });
    set_error_handler(
        HandlerWithResponse([limit = m_limits.bodyBytes](const httplib::Request&, httplib::Response& res) {
            if (res.status != 413 || !res.body.empty())
                return HandlerResponse::Unhandled;
            answerError(res, 413, QStringLiteral("请求超过%1KB").arg(limit / 1024));
            return HandlerResponse::Handled;
        }));
}

int GuardedServer::bindLoopback(int port) {
    const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0)
        ::listen(svr_sock_, kBacklog);
    return bound;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    GuardedStream stream(sock, svr_sock_, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                         seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    bool ok = false;
    bool refused = false;
    for (std::size_t left = keep_alive_max_count_;
         left > 0 && !refused && stream.awaitRequest(seconds(keep_alive_timeout_sec_)); --left) {
        stream.startRequest(Clock::now() + m_limits.requestTime, m_limits.headerBytes);
        bool closed = false;
        ok = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
            refused = bodyRefusal(req).has_value();
            if (refused) { // the body's end is unknown, so this answer is the connection's last
                req.headers.erase("Connection");
                req.set_header("Connection", "close");
            }
            stream.allow(refused ? 0 : contentLength(req));
        });
        if (!ok || closed)
            break;
    }
    if (refused)
        stream.drain(kLinger, m_limits.bodyBytes);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace qrxsrv
