#pragma once

#include "core/RunLogKind.h"
#include "report/PreparedPage.h"

#include <QString>
#include <functional>

// Where a prepared report goes: the preview, a silent print and the watch on it, the run log's lines about it, and
// the template handed to an editor. The bill printer and the style list each fill the members their job needs; the
// others stay empty.
struct ReportOutput {
    // Where a silent print went.
    struct PrintedJob {
        int jobId = 0;
        QString printer;
        QString missingPrinter;    // the template's printer when it is not installed here and `printer` stood in
        QString notice;            // the only printer stood in for a default that is not set
        bool queueStopped = false; // the queue was paused when the job went in
    };
    // What the printer did with a job while it was watched.
    struct JobCheck {
        enum class Fate { Taken, WaitsInPausedQueue, Failed };
        Fate fate = Fate::Taken;
        QString reason;
    };

    std::function<void(RunLogKind kind, const QString& message)> addRunLog{};
    std::function<void(const qrx::report::PreparedReport&)> preview{}; // modal; returns when closed
    // Silent, on the template's printer; returns once the printer accepted the job, raises otherwise.
    std::function<PrintedJob(const qrx::report::PreparedReport&, int copies)> print{};
    // Watches an accepted job for a few seconds at most (none: taken). A job the printer aborts or cancels then, or
    // whose queue stops on it, has not been printed.
    std::function<JobCheck(const PrintedJob&)> confirm{};
    // Hands the template file to an editor outside the program; true when one opened.
    std::function<bool(const QString& templatePath)> design{};
};
