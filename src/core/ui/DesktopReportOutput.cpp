#include "core/ui/DesktopReportOutput.h"

#include "platform/Shell.h"
#include "report/print/ReportPrinter.h"
#include "report/ui/ReportPreview.h"

#include <QPointer>
#include <QWidget>

namespace {

ReportOutput::PrintedJob printSilently(const qrx::report::PreparedReport& report, int copies) {
    const auto job = qrx::report::printSilently(report, copies);
    return {job.jobId, job.printer, job.missingPrinter, job.notice, job.queueStopped};
}

ReportOutput::JobCheck confirmPrinted(const ReportOutput::PrintedJob& job) {
    using qrx::report::JobFate;
    using Fate = ReportOutput::JobCheck::Fate;
    qrx::report::SilentPrint printed;
    printed.jobId = job.jobId;
    printed.printer = job.printer;
    printed.queueStopped = job.queueStopped;
    const qrx::report::JobWatch watch = qrx::report::confirmSilentPrint(printed);
    switch (watch.fate) {
    case JobFate::Failed:
        return {Fate::Failed, watch.reason};
    case JobFate::QueuePaused:
        return {Fate::WaitsInPausedQueue, watch.reason};
    case JobFate::Completed:
    case JobFate::Waiting:
        break;
    }
    return {Fate::Taken, {}};
}

} // namespace

ReportOutput DesktopReportOutput(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return {.addRunLog = {},
            .preview =
                [owner](const qrx::report::PreparedReport& report) {
                    qrx::report::ReportPreview::showModal(report, owner.data());
                },
            .print = printSilently,
            .confirm = confirmPrinted,
            .design = [](const QString& path) { return qrx::Shell::openFolder(path); }};
}
