#include "ConnectionGate.h"

#include "AnswerWriter.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrxsrv {

namespace {

using Clock = std::chrono::steady_clock;

// How often deadlines are looked at.
constexpr auto kSweep = std::chrono::milliseconds(100);
// How long a refused connection's further bytes are read and dropped before it is closed: closing with unread
// bytes would reset the connection and could cost the peer the answer.
constexpr auto kLinger = std::chrono::seconds(1);
// Bytes read from one connection before the others get their turn.
constexpr std::size_t kReadSlice = 64 * 1024;

const char* reason(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Service Unavailable";
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// What the gate needs to know of a request's head, or why it is refused.
struct Head {
    int refusal = 0;
    const char* message = nullptr;
    std::size_t bodyBytes = 0;
    bool expectsContinue = false;
};

Head refused(int status, const char* message) {
    return Head{status, message, 0, false};
}

// The request line and headers up to the empty line; `limits` bound the line lengths and the body.
Head readHead(std::string_view head, const GateLimits& limits) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    if (requestLine.size() > limits.lineBytes)
        return refused(414, "请求行过长");
    // METHOD SP target SP HTTP/1.x
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.rfind(' ');
    if (space1 == std::string_view::npos || space1 == 0 || space2 <= space1 + 1 ||
        (requestLine.substr(space2 + 1) != "HTTP/1.1" && requestLine.substr(space2 + 1) != "HTTP/1.0"))
        return refused(400, "请求行不正确");
    const std::string_view method = requestLine.substr(0, space1);
    bool hasLength = false;
    std::string_view length;
    Head result;
    for (std::size_t at = lineEnd + 2; at < head.size(); at = lineEnd + 2) {
        lineEnd = head.find("\r\n", at);
        if (lineEnd == std::string_view::npos)
            lineEnd = head.size();
        const std::string_view line = head.substr(at, lineEnd - at);
        if (line.size() > limits.lineBytes)
            return refused(431, "请求头过长");
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return refused(400, "请求头不正确");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Transfer-Encoding"))
            return refused(411, "请求须带Content-Length");
        if (equalsIgnoringCase(name, "Content-Encoding") && !value.empty() && !equalsIgnoringCase(value, "identity"))
            return refused(415, "不支持的内容编码");
        if (equalsIgnoringCase(name, "Expect"))
            result.expectsContinue = equalsIgnoringCase(value, "100-continue");
        if (equalsIgnoringCase(name, "Content-Length")) {
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return refused(400, "Content-Length不合法");
            if (hasLength && value != length)
                return refused(400, "Content-Length不一致");
            hasLength = true;
            length = value;
        }
    }
    if (hasLength) {
        // Leading zeros aside, more digits than the limit has is too large whatever they say.
        const std::string_view digits = length.substr(std::min(length.find_first_not_of('0'), length.size()));
        const std::string limit = std::to_string(limits.bodyBytes);
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
            return refused(413, nullptr);
        result.bodyBytes = digits.empty() ? 0 : std::stoul(std::string(digits));
    } else if (method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI") {
        return refused(411, "请求须带Content-Length");
    }
    return result;
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

struct ConnectionGate::Connection {
    enum class Phase { Idle, Arriving, Draining };

    explicit Connection(int socket) : fd(socket) {}

    int fd;
    Phase phase = Phase::Idle;
    Clock::time_point since = Clock::now(); // idle, first byte of the request, or refused since
    std::string buffer;
    std::size_t scanned = 0;  // bytes already searched for the end of the head
    std::size_t expected = 0; // the request's whole size, once its head is read
    bool continued = false;   // "100 Continue" sent
    int served = 0;
    bool fresh = true; // not yet watched
    bool keep = true;  // the worker left it open
};

ConnectionGate::ConnectionGate(GateLimits limits, Handler handler)
    : m_limits(limits), m_handler(std::move(handler)), m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    m_thread = std::thread(&ConnectionGate::run, this);
    for (int i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back(&ConnectionGate::work, this);
}

ConnectionGate::~ConnectionGate() {
    stop();
    ::close(m_wake);
    ::close(m_epoll);
}

void ConnectionGate::stop() {
    if (m_stopping.exchange(true))
        return;
    wake();
    m_jobReady.notify_all();
    m_thread.join();
    for (std::thread& worker : m_workers)
        worker.join();
    // What the workers handed back after the gate thread ended, and what they never took.
    for (Job& job : m_jobs)
        ::close(job.connection->fd);
    m_jobs.clear();
    for (const auto& connection : m_inbox)
        ::close(connection->fd);
    m_inbox.clear();
}

void ConnectionGate::adopt(int socket) {
    {
        std::lock_guard lock(m_inboxMutex);
        m_inbox.push_back(std::make_unique<Connection>(socket));
    }
    wake();
}

void ConnectionGate::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void ConnectionGate::run() {
    std::vector<epoll_event> events(256);
    auto nextSweep = Clock::now() + kSweep;
    while (!m_stopping) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextSweep - Clock::now());
        const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), int(std::max<long>(0, wait.count())));
        for (int i = 0; i < n; ++i) {
            const int fd = events[std::size_t(i)].data.fd;
            if (fd == m_wake) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(m_wake, &count, sizeof count);
                takeInbox();
            } else if (const auto it = m_connections.find(fd); it != m_connections.end()) {
                readFrom(*it->second);
            }
        }
        if (Clock::now() >= nextSweep) {
            sweep();
            nextSweep = Clock::now() + kSweep;
        }
    }
    for (const auto& [fd, connection] : m_connections)
        ::close(fd);
    m_connections.clear();
}

void ConnectionGate::takeInbox() {
    std::vector<std::unique_ptr<Connection>> arrived;
    {
        std::lock_guard lock(m_inboxMutex);
        arrived.swap(m_inbox);
    }
    for (auto& connection : arrived) {
        const int fd = connection->fd;
        if (connection->fresh) {
            connection->fresh = false;
            setNonBlocking(fd);
            ++m_open;
        } else if (!connection->keep) {
            ::close(fd);
            --m_open;
            continue;
        }
        Connection& c = *connection;
        m_connections[fd] = std::move(connection);
        watch(c);
        if (m_open > m_limits.connections)
            makeRoom();
    }
}

void ConnectionGate::watch(Connection& c) {
    c.since = Clock::now();
    c.phase = c.buffer.empty() ? Connection::Phase::Idle : Connection::Phase::Arriving;
    m_buffered += c.buffer.size();
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = c.fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &event);
    // A pipelined request may already be here whole.
    if (c.phase == Connection::Phase::Arriving)
        advance(c);
}

void ConnectionGate::readFrom(Connection& c) {
    std::array<char, 16 * 1024> chunk;
    for (std::size_t taken = 0; taken < kReadSlice;) {
        const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            close(c.fd);
            return;
        }
        taken += std::size_t(n);
        if (c.phase == Connection::Phase::Draining)
            continue;
        if (m_buffered + std::size_t(n) > m_limits.bufferedBytes) {
            refuse(c, 503, "服务器忙，请稍后再试");
            continue;
        }
        if (c.phase == Connection::Phase::Idle) {
            c.phase = Connection::Phase::Arriving;
            c.since = Clock::now();
        }
        c.buffer.append(chunk.data(), std::size_t(n));
        m_buffered += std::size_t(n);
        if (!advance(c))
            return;
    }
}

bool ConnectionGate::advance(Connection& c) {
    if (c.expected == 0) {
        const std::size_t from = c.scanned < 3 ? 0 : c.scanned - 3;
        const std::size_t end = c.buffer.find("\r\n\r\n", from);
        if (end == std::string::npos) {
            c.scanned = c.buffer.size();
            const std::size_t firstLine = c.buffer.find("\r\n");
            const std::size_t lastLine = c.buffer.rfind("\r\n");
            if ((firstLine == std::string::npos ? c.buffer.size() : firstLine) > m_limits.lineBytes)
                refuse(c, 414, "请求行过长");
            else if (c.buffer.size() > m_limits.headerBytes ||
                     c.buffer.size() - (lastLine == std::string::npos ? 0 : lastLine) > m_limits.lineBytes)
                refuse(c, 431, "请求头过长");
            return true;
        }
        if (end + 4 > m_limits.headerBytes) {
            refuse(c, 431, "请求头过长");
            return true;
        }
        const Head head = readHead(std::string_view(c.buffer).substr(0, end), m_limits);
        if (head.refusal != 0) {
            refuse(c, head.refusal, head.message);
            return true;
        }
        c.expected = end + 4 + head.bodyBytes;
        if (head.expectsContinue && c.buffer.size() < c.expected && !c.continued) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            c.continued = true;
        }
    }
    if (c.buffer.size() < c.expected)
        return true;
    dispatch(c.fd);
    return false;
}

void ConnectionGate::refuse(Connection& c, int status, const char* message) {
    const QString text =
        message ? QString::fromUtf8(message) : QStringLiteral("请求超过%1KB").arg(m_limits.bodyBytes / 1024);
    const QByteArray body = AnswerWriter::error(text);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n";
    answer.append(body.constData(), std::size_t(body.size()));
    ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    std::fprintf(stderr, "refused %d\n", status);
    m_buffered -= c.buffer.size();
    c.buffer = std::string();
    c.phase = Connection::Phase::Draining;
    c.since = Clock::now();
}

void ConnectionGate::dispatch(int fd) {
    const auto it = m_connections.find(fd);
    Connection& c = *it->second;
    {
        std::lock_guard lock(m_jobMutex);
        if (m_jobs.size() >= m_limits.queuedRequests) {
            refuse(c, 503, "服务器忙，请稍后再试");
            return;
        }
    }
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_buffered -= c.buffer.size();
    Job job;
    job.request = c.buffer.substr(0, c.expected);
    c.buffer.erase(0, c.expected);
    c.expected = 0;
    c.scanned = 0;
    c.continued = false;
    job.last = ++c.served >= m_limits.requestsPerConnection;
    job.connection = std::move(it->second);
    m_connections.erase(it);
    {
        std::lock_guard lock(m_jobMutex);
        m_jobs.push_back(std::move(job));
    }
    m_jobReady.notify_one();
}

void ConnectionGate::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_jobMutex);
            m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        bool keep = false;
        try {
            keep = m_handler(job.connection->fd, job.request, job.last);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "request failed: %s\n", e.what());
        }
        job.connection->keep = keep && !job.last && !m_stopping;
        {
            std::lock_guard lock(m_inboxMutex);
            m_inbox.push_back(std::move(job.connection));
        }
        wake();
    }
}

void ConnectionGate::close(int fd) {
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_buffered -= it->second->buffer.size();
    ::close(fd);
    m_connections.erase(it);
    --m_open;
}

void ConnectionGate::sweep() {
    const auto now = Clock::now();
    std::vector<int> expired;
    std::vector<int> late;
    for (const auto& [fd, c] : m_connections) {
        switch (c->phase) {
        case Connection::Phase::Idle:
            if (now - c->since > m_limits.idleTime)
                expired.push_back(fd);
            break;
        case Connection::Phase::Arriving:
            if (now - c->since > m_limits.requestTime)
                late.push_back(fd);
            break;
        case Connection::Phase::Draining:
            if (now - c->since > kLinger)
                expired.push_back(fd);
            break;
        }
    }
    for (const int fd : late)
        refuse(*m_connections.at(fd), 408, "请求超时");
    for (const int fd : expired)
        close(fd);
}

// Closes the connection idle (or refused) the longest; peers still sending keep theirs until their deadline.
void ConnectionGate::makeRoom() {
    int oldest = -1;
    Clock::time_point since = Clock::time_point::max();
    for (const auto& [fd, c] : m_connections)
        if (c->phase != Connection::Phase::Arriving && c->since < since) {
            oldest = fd;
            since = c->since;
        }
    if (oldest >= 0)
        close(oldest);
}

} // namespace qrxsrv
