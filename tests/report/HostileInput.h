#pragma once

// Helpers for tests that feed the report engine hostile or random templates: a watchdog that ends the run when
// work hangs, and a minimal template around a page body.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace qrx::report::testing {

// Runs `work` and aborts the whole test program when it has not returned within `bound`: a hang is a failure
// that no later check could report. The bound is generous (many times the expected time), never a speed test.
inline void withinBound(std::chrono::seconds bound, const char* what, const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, bound, [&] { return finished; })) {
            std::fprintf(stderr, "hang: %s did not finish within %lld s\n", what,
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::abort();
        }
    });
    struct Finish {
        std::mutex& mutex;
        std::condition_variable& done;
        bool& finished;
        std::thread& watchdog;
        ~Finish() {
            {
                std::lock_guard lock(mutex);
                finished = true;
            }
            done.notify_all();
            watchdog.join();
        }
    } finish{mutex, done, finished, watchdog};
    work();
}

// A template with one A4 report page holding `body`.
inline QByteArray templateWithPage(const QByteArray& body, const QByteArray& pageAttributes = {}) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\">\n"
                      "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                      "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" ") +
           pageAttributes + QByteArray(">\n") + body + QByteArray("\n</TfrxReportPage>\n</TfrxReport>\n");
}

} // namespace qrx::report::testing
