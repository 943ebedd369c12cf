#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace qrx {

// What a job is, for the exit: its name, and how long the exit lets it run on to its own end before asking it
// to stop (the bound its own waits and time-outs give it).
struct JobSpec {
    QString name;
    std::chrono::milliseconds exitBound{0};
};

// The one place background jobs run. Each job runs on a thread of its own that the host owns and joins; the
// host knows which jobs run and for whom (their owner, usually the window whose member the job is), so a
// window can wait for its jobs, be deleted once they have ended, and the exit can wait for all within bounds.
// A failure that escapes a job ends only that job.
class JobHost {
public:
    JobHost();
    ~JobHost(); // asks every job still running to stop and joins it
    JobHost(const JobHost&) = delete;
    JobHost& operator=(const JobHost&) = delete;

    // The program's host.
    static JobHost& instance();

    // Starts the job at once; the caller goes on. owner may be null. The program starts its jobs through
    // RunInBackground, which comes here.
    void start(const void* owner, JobSpec spec, std::function<void()> job);

    int running() const;
    int running(const void* owner) const;
    QStringList runningNames() const;

    // Runs then on the user-interface thread once no job of owner runs: at once when none runs (call it there).
    void whenIdle(const void* owner, std::function<void()> then);

    // Asks the running jobs of owner (null: all) to stop; their HTTP calls then give up within moments.
    void requestStop(const void* owner);

    // Waits for the running jobs of owner (null: all): each may end on its own within its exit bound, counted from
    // now, and is then asked to stop and given the grace to wind down. Ended jobs are joined. On the
    // user-interface thread their hand-overs are served meanwhile. True when none of them runs any more; false
    // when one outlived its bound and its grace (it is left running).
    bool waitForJobs(const void* owner = nullptr, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    struct Job;
    void reapEnded();
    void jobEnded(Job& job);

    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<Job>> m_jobs;
    struct IdleWaiter {
        const void* owner;
        std::function<void()> then;
    };
    std::list<IdleWaiter> m_idleWaiters;
};

// True inside a job that has been asked to stop (see JobHost::requestStop); long calls give up when it is.
bool jobStopRequested();

// Runs work on the user-interface thread and waits until it has run; on that thread it runs at once.
// A failure raised by the work is raised again here, in the caller's thread.
void runOnUiThread(const std::function<void()>& work);

bool isUiThread();

} // namespace qrx
