#pragma once

// A TCP peer on 127.0.0.1 that answers each connection with a script of raw writes: what a hostile or slow server
// does below HTTP (a reply that trickles one byte at a time, a body without an announced length).

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace qrx::test {

class RawPeer {
public:
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stop) : m_fd(fd), m_stop(stop) {}
        // Reads the request head (up to the blank line) and whatever body came with it.
        void readRequest() {
            std::string seen;
            char buffer[4096];
            while (seen.find("\r\n\r\n") == std::string::npos && waitReadable()) {
                const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                seen.append(buffer, size_t(n));
            }
        }
        // False once the client has gone or the peer is ending.
        bool send(std::string_view bytes) {
            return !m_stop && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
        }
        // Waits without sleeping past the end of the peer.
        bool pause(std::chrono::milliseconds ms) {
            const auto until = std::chrono::steady_clock::now() + ms;
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !m_stop;
        }

    private:
        bool waitReadable() {
            pollfd p{m_fd, POLLIN, 0};
            while (!m_stop)
                if (::poll(&p, 1, 50) > 0)
                    return true;
            return false;
        }
        int m_fd;
        const std::atomic<bool>& m_stop;
    };
    using Script = std::function<void(Connection&)>;

    explicit RawPeer(Script script) : m_script(std::move(script)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the raw test peer could not listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawPeer() {
        m_stop = true;
        m_thread.join();
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_listener);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    QString url(const char* path = "/") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path));
    }

private:
    void run() {
        pollfd p{m_listener, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            m_connections.emplace_back([this, fd] {
                Connection connection(fd, m_stop);
                m_script(connection);
                ::close(fd);
            });
        }
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

} // namespace qrx::test
