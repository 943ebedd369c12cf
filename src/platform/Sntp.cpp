#include "platform/Sntp.h"

#include "platform/Error.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrx {

namespace {

using namespace std::chrono;

constexpr std::int64_t NtpToUnix = 2208988800; // seconds from 1900-01-01 to 1970-01-01
constexpr std::size_t PacketSize = 48;
constexpr std::size_t OriginateAt = 24, ReceiveAt = 32, TransmitAt = 40;

std::uint64_t readStamp(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void writeStamp(unsigned char* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
    }
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct AddrInfoFree {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// The reply must be a server's answer to exactly this request (RFC 4330, section 5).
void checkReply(const unsigned char* reply, std::size_t size, std::uint64_t sentStamp) {
    if (size < PacketSize)
        throw Error(QStringLiteral("The time server sent a short reply (%1 bytes)").arg(size));
    const int leap = reply[0] >> 6;
    const int version = (reply[0] >> 3) & 7;
    const int mode = reply[0] & 7;
    const int stratum = reply[1];
    if (mode != 4 || version < 1 || version > 4)
        throw Error(
            QStringLiteral("The time server sent no server reply (version %1, mode %2)").arg(version).arg(mode));
    if (stratum == 0) {
        const QString kiss = QString::fromLatin1(reinterpret_cast<const char*>(reply + 12), 4).trimmed();
        throw Error(QStringLiteral("The time server refused to answer (%1)").arg(kiss));
    }
    if (leap == 3 || stratum > 15)
        throw Error(QStringLiteral("The time server's clock is not synchronised"));
    if (readStamp(reply + OriginateAt) != sentStamp)
        throw Error(QStringLiteral("The time server's reply does not answer this request"));
    if (readStamp(reply + TransmitAt) == 0)
        throw Error(QStringLiteral("The time server's reply carries no time"));
}

class RealClockSetter final : public ClockSetter {
public:
    void setSystemTime(system_clock::time_point time) override {
        const auto since = duration_cast<nanoseconds>(time.time_since_epoch());
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(duration_cast<seconds>(since).count());
        ts.tv_nsec = static_cast<long>((since % seconds(1)).count());
        if (clock_settime(CLOCK_REALTIME, &ts) == 0)
            return;
        const int error = errno;
        if (error == EPERM)
            throw Error(QStringLiteral("Setting the system clock is not permitted: the program needs the "
                                       "CAP_SYS_TIME capability (run it as root or grant it with setcap)"));
        throw Error(QStringLiteral("Cannot set the system clock: %1").arg(systemError(error)));
    }
};

RealClockSetter g_realSetter;
std::atomic<ClockSetter*> g_setter{&g_realSetter};

} // namespace

std::uint64_t SntpClient::toNtp(TimePoint time) {
    const auto since = duration_cast<nanoseconds>(time.time_since_epoch());
    const std::int64_t secs = duration_cast<seconds>(since).count();
    const std::int64_t nanos = (since - seconds(secs)).count();
    // The seconds wrap at 2036 into the next era, as the wire format does.
    const auto ntpSeconds = static_cast<std::uint32_t>(secs + NtpToUnix);
    const auto fraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(nanos) << 32) / 1000000000u);
    return (static_cast<std::uint64_t>(ntpSeconds) << 32) | fraction;
}

SntpClient::TimePoint SntpClient::fromNtp(std::uint64_t ntp) {
    const auto ntpSeconds = static_cast<std::int64_t>(ntp >> 32);
    const std::uint64_t fraction = ntp & 0xffffffffu;
    // With the top bit clear the time lies in 2036-2104 (RFC 4330, section 3).
    const std::int64_t unixSeconds =
        (ntpSeconds & 0x80000000) ? ntpSeconds - NtpToUnix : ntpSeconds + (std::int64_t(1) << 32) - NtpToUnix;
    const auto nanos = static_cast<std::int64_t>((fraction * 1000000000u) >> 32);
    return TimePoint(duration_cast<TimePoint::duration>(seconds(unixSeconds) + nanoseconds(nanos)));
}

SntpClient::Answer SntpClient::query() const {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray host = m_host.toUtf8();
    const QByteArray port = QByteArray::number(m_port);
    if (const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found); rc != 0)
        throw Error(QStringLiteral("Cannot resolve the time server %1: %2")
                        .arg(m_host, QString::fromLocal8Bit(gai_strerror(rc))));
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

    // Connected, so only the server's own datagrams arrive and a closed port is reported. The first address that
    // connects is used: a host without an IPv6 route skips the server's IPv6 addresses.
    int fd = -1;
    int lastError = 0;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            lastError = errno;
            ::close(fd);
            fd = -1;
        } else if (fd < 0) {
            lastError = errno;
        }
    }
    const Socket socket(fd);
    if (fd < 0)
        throw Error(QStringLiteral("Cannot reach the time server %1: %2").arg(m_host, systemError(lastError)));

    std::array<unsigned char, PacketSize> request{};
    request[0] = (0 << 6) | (4 << 3) | 3; // no leap warning, version 4, client
    const TimePoint t1 = system_clock::now();
    const std::uint64_t sentStamp = toNtp(t1);
    writeStamp(request.data() + TransmitAt, sentStamp);
    if (::send(socket.fd(), request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        throw Error(QStringLiteral("Cannot send to the time server %1: %2").arg(m_host, systemError(errno)));

    std::array<unsigned char, 1024> reply{};
    ssize_t received = -1;
    const auto deadline = steady_clock::now() + m_receiveTimeout;
    while (received < 0) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0)
            throw Error(QStringLiteral("The time server %1 did not answer within %2 ms")
                            .arg(m_host)
                            .arg(m_receiveTimeout.count()));
        pollfd pfd{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            throw Error(QStringLiteral("Waiting for the time server failed: %1").arg(systemError(errno)));
        if (ready <= 0)
            continue;
        received = ::recv(socket.fd(), reply.data(), reply.size(), 0);
        if (received < 0 && errno != EINTR && errno != EAGAIN)
            throw Error(QStringLiteral("No answer from the time server %1: %2").arg(m_host, systemError(errno)));
    }
    const TimePoint t4 = system_clock::now();
    checkReply(reply.data(), static_cast<std::size_t>(received), sentStamp);

    const TimePoint t2 = fromNtp(readStamp(reply.data() + ReceiveAt));
    const TimePoint t3 = fromNtp(readStamp(reply.data() + TransmitAt));
    const auto offset = duration_cast<nanoseconds>((t2 - t1) + (t3 - t4)) / 2;
    const auto roundTrip = duration_cast<nanoseconds>((t4 - t1) - (t3 - t2));
    return Answer{offset, roundTrip, t3};
}

ClockSetter& clockSetter() {
    return *g_setter.load();
}

void installClockSetter(ClockSetter* setter) {
    g_setter.store(setter ? setter : &g_realSetter);
}

void syncSystemClock(const SntpClient& client) {
    const SntpClient::Answer answer = client.query();
    clockSetter().setSystemTime(system_clock::now() + duration_cast<system_clock::duration>(answer.offset));
}

} // namespace qrx
