#pragma once

// A tiny SNTP server on 127.0.0.1 for the tests of the time client: each request goes to a handler that returns
// the datagram to send back, or nothing to stay silent (a server that never answers).

#include "platform/Error.h"
#include "platform/Sntp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qrx::test {

class SntpResponder {
public:
    using Packet = std::vector<unsigned char>;
    using Handler = std::function<std::optional<Packet>(const Packet& request)>;

    explicit SntpResponder(Handler handler) : m_handler(std::move(handler)) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot bind the SNTP responder");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SntpResponder() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    SntpResponder(const SntpResponder&) = delete;
    SntpResponder& operator=(const SntpResponder&) = delete;

    std::uint16_t port() const { return m_port; }
    int requests() const { return m_requests; }

    // A correct server reply to the request from a server whose clock is `shift` ahead of ours.
    static Packet answer(const Packet& request, std::chrono::nanoseconds shift) {
        Packet reply(48, 0);
        reply[0] = (0 << 6) | (4 << 3) | 4;                                        // no leap warning, version 4, server
        reply[1] = 2;                                                              // stratum
        std::copy(request.begin() + 40, request.begin() + 48, reply.begin() + 24); // originate = their transmit
        const auto now =
            std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(shift);
        putStamp(reply, 32, SntpClient::toNtp(now));
        putStamp(reply, 40, SntpClient::toNtp(now));
        return reply;
    }
    static void putStamp(Packet& p, std::size_t at, std::uint64_t v) {
        for (int i = 7; i >= 0; --i, v >>= 8)
            p[at + i] = static_cast<unsigned char>(v & 0xff);
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            std::array<unsigned char, 512> buf{};
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            ++m_requests;
            if (const auto reply = m_handler(Packet(buf.begin(), buf.begin() + n)))
                ::sendto(m_fd, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    Handler m_handler;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// Records the times the program would set the clock to; installs itself while it lives.
class RecordingClockSetter final : public ClockSetter {
public:
    RecordingClockSetter() { installClockSetter(this); }
    ~RecordingClockSetter() override { installClockSetter(nullptr); }
    RecordingClockSetter(const RecordingClockSetter&) = delete;
    RecordingClockSetter& operator=(const RecordingClockSetter&) = delete;

    void setSystemTime(std::chrono::system_clock::time_point time) override {
        if (refuse)
            throw Error(QStringLiteral("Setting the system clock is not permitted"));
        times.push_back(time);
    }

    std::vector<std::chrono::system_clock::time_point> times; // read after the job has ended
    bool refuse = false;
};

} // namespace qrx::test
