#include "platform/Jobs.h"

#include <QCoreApplication>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using qrx::JobHost;

namespace {

// A job that runs until the test lets it go, whatever it is told.
struct Gate {
    std::latch open{1};
    std::atomic<bool> stopSeen{false};
    void pass() {
        open.wait();
        stopSeen = qrx::jobStopRequested();
    }
};

} // namespace

TEST(Jobs, RunAndAreKnownByNameAndOwnerAndAFailureEndsOnlyItsJob) {
    JobHost host;
    Gate gate;
    int owner = 0;
    std::atomic<bool> afterFailure{false};
    host.start(&owner, {QStringLiteral("Held"), 1s}, [&] { gate.pass(); });
    host.start(nullptr, {QStringLiteral("Fails"), 1s}, [] { throw std::runtime_error("boom"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.running() == 1; }, 5000));
    EXPECT_EQ(host.runningNames(), QStringList(QStringLiteral("Held")));
    EXPECT_EQ(host.running(&owner), 1);

    host.start(nullptr, {QStringLiteral("After"), 1s}, [&] { afterFailure = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return afterFailure.load(); }, 5000));
    gate.open.count_down();
    EXPECT_TRUE(host.waitForJobs());
    EXPECT_EQ(host.running(), 0);
    EXPECT_FALSE(gate.stopSeen);
}

TEST(Jobs, WaitServesHandOversAndWaitsForTheJobsEnd) {
    JobHost host;
    std::atomic<bool> ended{false};
    bool ranOnUi = false;
    host.start(nullptr, {QStringLiteral("HandsOver"), 10s}, [&] {
        std::this_thread::sleep_for(100ms);
        qrx::runOnUiThread([&] { ranOnUi = qrx::isUiThread(); });
        ended = true;
    });
    EXPECT_TRUE(host.waitForJobs());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(ranOnUi);
}

TEST(Jobs, AJobPastItsBoundIsAskedToStop) {
    JobHost host;
    host.start(nullptr, {QStringLiteral("Polls"), 50ms}, [] {
        while (!qrx::jobStopRequested())
            std::this_thread::sleep_for(5ms);
    });
    EXPECT_TRUE(host.waitForJobs(nullptr, 10s));
}

TEST(Jobs, TheWaitGivesUpOnAJobThatOutlivesItsBoundAndGrace) {
    JobHost host;
    Gate gate;
    host.start(nullptr, {QStringLiteral("Deaf"), 50ms}, [&] { gate.pass(); });
    EXPECT_FALSE(host.waitForJobs(nullptr, 50ms));
    EXPECT_EQ(host.runningNames(), QStringList(QStringLiteral("Deaf")));
    gate.open.count_down();
    EXPECT_TRUE(host.waitForJobs());
    EXPECT_TRUE(gate.stopSeen);
}

TEST(Jobs, AnOwnersWaitAndIdleCallbackConcernOnlyItsJobs) {
    JobHost host;
    Gate mine;
    Gate other;
    int me = 0;
    int someoneElse = 0;
    bool idle = false;
    host.start(&me, {QStringLiteral("Mine"), 10s}, [&] { mine.pass(); });
    host.start(&someoneElse, {QStringLiteral("Other"), 10s}, [&] { other.pass(); });
    host.whenIdle(&me, [&] { idle = qrx::isUiThread(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(idle);

    mine.open.count_down();
    EXPECT_TRUE(host.waitForJobs(&me));
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle; }, 5000));
    EXPECT_EQ(host.running(&someoneElse), 1);

    bool idleAtOnce = false;
    host.whenIdle(&me, [&] { idleAtOnce = true; });
    EXPECT_TRUE(idleAtOnce);
    other.open.count_down();
    EXPECT_TRUE(host.waitForJobs());
}
