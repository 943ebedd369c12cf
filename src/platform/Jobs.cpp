#include "platform/Jobs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <exception>
#include <optional>
#include <stop_token>
#include <thread>

namespace qrx {

namespace {

using SteadyClock = std::chrono::steady_clock;

thread_local std::stop_token t_stopToken;

void runOnUiThreadLater(std::function<void()> work) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    else
        work();
}

} // namespace

struct JobHost::Job {
    const void* owner = nullptr;
    JobSpec spec;
    std::atomic<bool> ended{false};
    std::optional<SteadyClock::time_point> stopAt; // under the host's lock
    std::jthread thread;                           // last: joined before the rest goes
};

JobHost::JobHost() = default;

JobHost::~JobHost() {
    requestStop(nullptr);
    std::list<std::unique_ptr<Job>> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    jobs.clear(); // joins
}

JobHost& JobHost::instance() {
    static JobHost host;
    return host;
}

void JobHost::start(const void* owner, JobSpec spec, std::function<void()> body) {
    reapEnded();
    auto job = std::make_unique<Job>();
    job->owner = owner;
    job->spec = std::move(spec);
    Job& ref = *job;
    // The thread is made under the lock, so that its end (which takes the lock) always finds it in place.
    std::lock_guard lock(m_mutex);
    ref.thread = std::jthread([this, &ref, body = std::move(body)](std::stop_token stop) {
        t_stopToken = std::move(stop);
        try {
            body();
        } catch (...) {
            // Each job reports its own failures; anything left ends only this job.
        }
        jobEnded(ref);
    });
    m_jobs.push_back(std::move(job));
}

void JobHost::jobEnded(Job& job) {
    std::list<IdleWaiter> due;
    {
        std::lock_guard lock(m_mutex);
        job.ended = true;
        bool ownerIdle = true;
        for (const auto& other : m_jobs)
            if (!other->ended && other->owner == job.owner)
                ownerIdle = false;
        if (ownerIdle)
            for (auto it = m_idleWaiters.begin(); it != m_idleWaiters.end();) {
                const auto next = std::next(it);
                if (it->owner == job.owner)
                    due.splice(due.end(), m_idleWaiters, it);
                it = next;
            }
    }
    for (auto& waiter : due)
        runOnUiThreadLater(std::move(waiter.then));
}

void JobHost::reapEnded() {
    std::list<std::unique_ptr<Job>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            const auto next = std::next(it);
            if ((*it)->ended)
                ended.splice(ended.end(), m_jobs, it);
            it = next;
        }
    }
    ended.clear(); // joins threads that have already left their job
}

int JobHost::running() const {
    return running(nullptr);
}

int JobHost::running(const void* owner) const {
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& job : m_jobs)
        if (!job->ended && (!owner || job->owner == owner))
            ++count;
    return count;
}

QStringList JobHost::runningNames() const {
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const auto& job : m_jobs)
        if (!job->ended)
            names << job->spec.name;
    return names;
}

void JobHost::whenIdle(const void* owner, std::function<void()> then) {
    {
        std::lock_guard lock(m_mutex);
        for (const auto& job : m_jobs)
            if (!job->ended && job->owner == owner) {
                m_idleWaiters.push_back({owner, std::move(then)});
                return;
            }
    }
    then();
}

void JobHost::requestStop(const void* owner) {
    std::lock_guard lock(m_mutex);
    const auto now = SteadyClock::now();
    for (auto& job : m_jobs)
        if (!job->ended && (!owner || job->owner == owner)) {
            job->thread.request_stop();
            if (!job->stopAt)
                job->stopAt = now;
        }
}

bool JobHost::waitForJobs(const void* owner, std::chrono::milliseconds grace) {
    const bool onUiThread = isUiThread();
    const auto t0 = SteadyClock::now();
    for (;;) {
        reapEnded();
        {
            std::lock_guard lock(m_mutex);
            const auto now = SteadyClock::now();
            bool anyRunning = false;
            bool allGivenUp = true;
            for (auto& job : m_jobs) {
                if (job->ended || (owner && job->owner != owner))
                    continue;
                anyRunning = true;
                if (!job->stopAt && now - t0 >= job->spec.exitBound) {
                    job->thread.request_stop();
                    job->stopAt = now;
                }
                if (!job->stopAt || now - *job->stopAt < grace)
                    allGivenUp = false;
            }
            if (!anyRunning)
                break;
            if (allGivenUp)
                return false;
        }
        if (onUiThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reapEnded();
    return true;
}

bool jobStopRequested() {
    return t_stopToken.stop_requested();
}

bool isUiThread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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
