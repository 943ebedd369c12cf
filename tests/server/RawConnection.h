#pragma once

// A TCP connection to the reference server, written and read byte by byte as a test likes.
#include <QtGlobal>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qrx::test {

class RawConnection {
public:
    explicit RawConnection(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }
    void endWriting() { ::shutdown(m_fd, SHUT_WR); }
    // The status of the first answer, 0 when none came within the bound.
    // Everything the server sends until it closes the connection or the bound passes; *closed tells which.
    std::string readUntilClosed(std::chrono::seconds bound, bool* closed) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::string bytes;
        *closed = false;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            timeval slice{0, 200 * 1000};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                bytes.append(buffer, size_t(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                *closed = true;
                break;
            }
        }
        return bytes;
    }
    int answerStatus(std::chrono::seconds bound) {
        timeval timeout{};
        timeout.tv_sec = bound.count();
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string head;
        char c = 0;
        while (head.size() < 12 && ::recv(m_fd, &c, 1, 0) == 1)
            head += c;
        return head.rfind("HTTP/1.1 ", 0) == 0 && head.size() == 12 ? std::stoi(head.substr(9, 3)) : 0;
    }

private:
    int m_fd;
    bool m_connected = false;
};

} // namespace qrx::test
