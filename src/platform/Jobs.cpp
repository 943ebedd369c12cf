#include "platform/Jobs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <thread>

namespace qrx {

bool isUiThread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void startDetachedJob(std::function<void()> job) {
    std::thread([job = std::move(job)] {
        try {
            job();
        } catch (...) {
            // Each job reports its own failures; anything left ends only this thread.
        }
    }).detach();
}

void runOnUiThread(const std::function<void()>& work) {
    auto* app = QCoreApplication::instance();
    if (!app || isUiThread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace qrx
