#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <utility>
#include <vector>

namespace qrx::report {

// One PDF document handed to a CUPS queue through libcups, so that a refusal is seen: Qt's print engine drops
// it (it submits the job and never reads the answer).
struct CupsJob {
    QString queue; // "name" or "name/instance"
    QString title;
    QByteArray pdf;
    std::vector<std::pair<QByteArray, QByteArray>> options; // job options ("copies", "media", ...)

    // A job the queue took.
    struct Submitted {
        int jobId = 0;
        bool queueStopped = false; // the queue was paused or stopped when the job went in
    };

    // Submits the document. Throws qrx::Error naming the queue and CUPS's reason when the queue does not exist,
    // does not accept jobs, or the document could not be sent whole.
    Submitted submit() const;
};

// What became of a submitted job within the time it was watched.
enum class JobFate {
    Completed,   // the printer has it all
    Waiting,     // still pending or processing when the watch ended: taken
    QueuePaused, // waiting in a queue that was already paused or stopped: taken, but someone must resume it
    Failed,      // aborted, cancelled, or its queue stopped on it (the job is cancelled so it never prints late)
};
struct JobWatch {
    JobFate fate = JobFate::Waiting;
    QString reason; // the job's or the queue's state message, for failures and paused queues
};

// Watches a job for at most `bound` and returns as soon as its fate is known.
JobWatch watchCupsJob(const QString& queue, const CupsJob::Submitted& job, std::chrono::milliseconds bound);

} // namespace qrx::report
