#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qrx {

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};
} // namespace

qint64 SystemClock::tickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Clock& Clock::current() {
    return *g_clock.load();
}

void Clock::install(Clock* clock) {
    g_clock.store(clock ? clock : &g_systemClock);
}

} // namespace qrx
