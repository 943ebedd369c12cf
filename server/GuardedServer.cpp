#include "GuardedServer.h"

#include "AnswerWriter.h"

#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace qrxsrv {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait for a peer, so that a stopping server is noticed.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
// Writing one answer, however slowly the peer reads it.
constexpr auto kAnswerTime = std::chrono::seconds(30);
// Connections waiting to be taken; a burst of connects beyond it would wait for the peer's retry (1 s).
constexpr int kBacklog = 1024;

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

// One complete request, read from memory; the answer goes to the (non-blocking) socket within a deadline.
class AnswerStream : public httplib::Stream {
public:
    AnswerStream(int sock, const std::string& request, const ConnectionGate& gate)
        : m_sock(sock), m_request(request), m_gate(gate), m_deadline(Clock::now() + kAnswerTime) {}

    bool is_readable() const override { return m_read < m_request.size(); }
    bool is_writable() const override {
        while (!m_gate.stopping()) {
            const auto left = m_deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            pollfd p{m_sock, POLLOUT, 0};
            const auto slice =
                std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(left, kWaitSlice));
            const int n = ::poll(&p, 1, int(slice.count()));
            if (n > 0)
                return (p.revents & POLLOUT) != 0;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }
    ssize_t read(char* ptr, std::size_t size) override {
        const std::size_t n = std::min(size, m_request.size() - m_read);
        std::memcpy(ptr, m_request.data() + m_read, n);
        m_read += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable())
                return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(::getpeername, m_sock, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(::getsockname, m_sock, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    int m_sock;
    const std::string& m_request;
    const ConnectionGate& m_gate;
    Clock::time_point m_deadline;
    std::size_t m_read = 0;
};

} // namespace

GuardedServer::GuardedServer(GateLimits limits)
    : m_gate(limits,
             [this](int socket, const std::string& request, bool last) { return answer(socket, request, last); }) {
    set_payload_max_length(limits.bodyBytes);
    // Adopting a socket is all httplib's own workers do.
    new_task_queue = [] { return new httplib::ThreadPool(2); }; // owned and deleted by httplib
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return HandlerResponse::Unhandled;
        const QByteArray body = AnswerWriter::error(QStringLiteral("HTTP %1").arg(res.status));
        res.set_content(body.constData(), std::size_t(body.size()), "application/json");
        return HandlerResponse::Handled;
    }));
}

int GuardedServer::bindLoopback(int port) {
    const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0)
        ::listen(svr_sock_, kBacklog);
    return bound;
}

bool GuardedServer::serve() {
    const bool ok = listen_after_bind();
    m_gate.stop();
    return ok;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    m_gate.adopt(sock);
    return true;
}

bool GuardedServer::answer(int socket, const std::string& request, bool last) {
    AnswerStream stream(socket, request, m_gate);
    bool closed = false;
    bool read = false;
    const bool ok = process_request(stream, last, closed, [&read](httplib::Request&) { read = true; });
    // A request httplib could not read leaves the rest of the connection's bytes without a frame.
    return ok && read && !closed;
}

} // namespace qrxsrv
