#include "platform/Sntp.h"
#include "SntpResponder.h"
#include "platform/Error.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace std::chrono;
using qrx::SntpClient;
using qrx::test::SntpResponder;

namespace {

SntpClient loopback(const SntpResponder& server, milliseconds timeout = milliseconds(2000)) {
    return SntpClient(QStringLiteral("127.0.0.1"), server.port(), timeout);
}

QString errorOf(const SntpClient& client) {
    try {
        client.query();
    } catch (const qrx::Error& e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(SntpTest, GoodAnswerGivesTheOffsetAndTheRequestIsAVersion4ClientPacket) {
    SntpResponder::Packet seen;
    SntpResponder server([&](const SntpResponder::Packet& request) {
        seen = request;
        return SntpResponder::answer(request, hours(1) + milliseconds(250));
    });
    const SntpClient::Answer answer = loopback(server).query();
    EXPECT_NEAR(duration<double>(answer.offset).count(), 3600.25, 0.2);
    EXPECT_GE(answer.roundTrip.count(), 0);
    ASSERT_EQ(seen.size(), 48u);
    EXPECT_EQ(seen[0], 0x23); // LI 0, version 4, mode 3 (client)

    qrx::test::RecordingClockSetter setter;
    qrx::syncSystemClock(loopback(server));
    ASSERT_EQ(setter.times.size(), 1u);
    EXPECT_NEAR(duration<double>(setter.times[0] - system_clock::now()).count(), 3600.25, 0.2);
}

TEST(SntpTest, SilentServerTimesOut) {
    SntpResponder server([](const SntpResponder::Packet&) { return std::nullopt; });
    EXPECT_TRUE(errorOf(loopback(server, milliseconds(100))).contains(QStringLiteral("did not answer")));
    EXPECT_EQ(server.requests(), 1);
}

TEST(SntpTest, BadRepliesAreRefused) {
    using Tweak = std::function<void(SntpResponder::Packet&)>;
    const struct {
        const char* what;
        Tweak tweak;
        const char* error;
    } cases[] = {
        {"short", [](auto& p) { p.resize(47); }, "short reply"},
        {"empty", [](auto& p) { p.clear(); }, "short reply"},
        {"client mode", [](auto& p) { p[0] = 0x23; }, "no server reply"},
        {"version 0", [](auto& p) { p[0] = 0x04; }, "no server reply"},
        {"kiss-o'-death", [](auto& p) { p[1] = 0, p[12] = 'R', p[13] = 'A', p[14] = 'T', p[15] = 'E'; }, "(RATE)"},
        {"unsynchronised", [](auto& p) { p[0] |= 0xC0; }, "not synchronised"},
        {"stratum 16", [](auto& p) { p[1] = 16; }, "not synchronised"},
        {"other request", [](auto& p) { p[31] ^= 1; }, "does not answer this request"},
        {"no time", [](auto& p) { SntpResponder::putStamp(p, 40, 0); }, "carries no time"},
    };
    for (const auto& c : cases) {
        SntpResponder server([&](const SntpResponder::Packet& request) {
            auto reply = SntpResponder::answer(request, seconds(0));
            c.tweak(reply);
            return std::optional(reply);
        });
        EXPECT_TRUE(errorOf(loopback(server)).contains(QString::fromUtf8(c.error)))
            << c.what << ": " << errorOf(loopback(server)).toStdString();
    }
}

TEST(SntpTest, ClosedPortFailsAtOnce) {
    std::uint16_t closedPort = 0;
    {
        SntpResponder gone([](const SntpResponder::Packet&) { return std::nullopt; });
        closedPort = gone.port();
    }
    // Loopback reports the closed port; the long time-out must not be waited for.
    EXPECT_TRUE(errorOf(SntpClient(QStringLiteral("127.0.0.1"), closedPort, seconds(600)))
                    .contains(QStringLiteral("No answer")));
}

TEST(SntpTest, TimestampsCrossThe2036Era) {
    const struct {
        const char* utc;
        std::uint64_t ntpSeconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 2208988800u}, {"2026-11-05T08:00:00Z", 4002854400u},
        {"2036-02-07T06:28:15Z", 0xFFFFFFFFu}, {"2036-02-07T06:28:16Z", 0u}, // era 1 begins
        {"2040-01-01T00:00:00Z", 123010304u},
    };
    for (const auto& c : cases) {
        const QDateTime utc = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        const SntpClient::TimePoint t{seconds(utc.toSecsSinceEpoch())};
        EXPECT_EQ(SntpClient::toNtp(t) >> 32, c.ntpSeconds) << c.utc;
        EXPECT_EQ(SntpClient::fromNtp(c.ntpSeconds << 32), t) << c.utc;
    }
    const SntpClient::TimePoint half{seconds(1'800'000'000) + milliseconds(500)};
    EXPECT_EQ(SntpClient::toNtp(half) & 0xffffffffu, 0x80000000u);
    EXPECT_EQ(SntpClient::fromNtp(SntpClient::toNtp(half)), half);
}
