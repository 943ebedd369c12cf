#pragma once

#include <QtGlobal>

namespace qrx {

// The tick count and sleeps of the program; tests install a clock of their own to run timed rules fast.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 tickMs() = 0;
    virtual void sleepMs(int ms) = 0;

    // The tick count in whole seconds, as a 32-bit signed integer.
    qint32 secondCount() { return qint32(tickMs() / 1000); }

    static Clock& current();
    // Installs a clock (nullptr restores the system clock). The caller keeps ownership.
    static void install(Clock* clock);
};

// The real clock: a monotonic tick count and real sleeps.
class SystemClock final : public Clock {
public:
    qint64 tickMs() override;
    void sleepMs(int ms) override;
};

} // namespace qrx
