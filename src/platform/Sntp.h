#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

namespace qrx {

// One SNTP (RFC 4330) exchange over UDP: asks a time server for its time and works out how far the local clock
// is off. Blocking; meant for a background job.
class SntpClient {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Answer {
        std::chrono::nanoseconds offset;    // server time minus local time
        std::chrono::nanoseconds roundTrip; // network delay of the exchange
        TimePoint serverTime;               // the server's transmit time
    };

    SntpClient(QString host, std::uint16_t port, std::chrono::milliseconds receiveTimeout)
        : m_host(std::move(host)), m_port(port), m_receiveTimeout(receiveTimeout) {}

    // Raises qrx::Error when the name does not resolve, nothing usable arrives within the receive time-out, or
    // the answer is not a valid server reply to this request.
    Answer query() const;

    // NTP's 64-bit timestamp (seconds since 1900 with the 2036 era roll-over of RFC 4330, fraction of a second).
    static std::uint64_t toNtp(TimePoint time);
    static TimePoint fromNtp(std::uint64_t ntp);

private:
    QString m_host;
    std::uint16_t m_port;
    std::chrono::milliseconds m_receiveTimeout;
};

// Sets the computer's clock. The program uses the installed setter, so tests record instead of setting it.
class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Raises qrx::Error when the clock cannot be set.
    virtual void setSystemTime(std::chrono::system_clock::time_point time) = 0;
};

// The setter in use; install(nullptr) restores the real one (clock_settime, which needs CAP_SYS_TIME).
ClockSetter& clockSetter();
void installClockSetter(ClockSetter* setter);

// Asks the server and sets the clock from its answer, corrected for the network delay.
void syncSystemClock(const SntpClient& client);

} // namespace qrx
