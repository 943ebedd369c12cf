#include "report/print/CupsJob.h"

#include "platform/Error.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cups/cups.h>
#include <memory>

namespace qrx::report {
namespace {

QString lastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

bool succeeded(ipp_status_t status) {
    return status <= IPP_STATUS_OK_CONFLICTING;
}

struct DestDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct InfoDeleter {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

QString queueName(const QString& queue) {
    return queue.section(QLatin1Char('/'), 0, 0);
}

Ipp request(ipp_op_t operation, const char* uriName, const QByteArray& uri, std::initializer_list<const char*> wanted) {
    Ipp ipp(ippNewRequest(operation));
    ippAddString(ipp.get(), IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.constData());
    ippAddString(ipp.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    std::vector<const char*> names(wanted);
    ippAddStrings(ipp.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(names.size()), nullptr,
                  names.data());
    return Ipp(cupsDoRequest(CUPS_HTTP_DEFAULT, ipp.release(), "/"));
}

QString text(ipp_t* ipp, const char* name) {
    ipp_attribute_t* attribute = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ZERO) : nullptr;
    return attribute ? QString::fromUtf8(ippGetString(attribute, 0, nullptr)).trimmed() : QString();
}

int enumValue(ipp_t* ipp, const char* name) {
    ipp_attribute_t* attribute = ipp ? ippFindAttribute(ipp, name, IPP_TAG_ENUM) : nullptr;
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

} // namespace

CupsJob::Submitted CupsJob::submit() const {
    const QByteArray name = queueName(queue).toUtf8();
    const QByteArray instance = queue.section(QLatin1Char('/'), 1).toUtf8();
    const std::unique_ptr<cups_dest_t, DestDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), instance.isEmpty() ? nullptr : instance.constData()));
    if (!dest)
        throw Error(QStringLiteral("打印机“%1”不存在：%2").arg(queue, lastCupsError()));
    const std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info)
        throw Error(QStringLiteral("打印机“%1”无法使用：%2").arg(queue, lastCupsError()));
    Submitted submitted;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    submitted.queueStopped = state && QByteArray(state).toInt() == IPP_PSTATE_STOPPED;

    int optionCount = 0;
    cups_option_t* cupsOptions = nullptr;
    for (const auto& [key, value] : options)
        optionCount = cupsAddOption(key.constData(), value.constData(), optionCount, &cupsOptions);
    const QByteArray jobTitle = title.toUtf8();
    int jobId = 0;
    const ipp_status_t created = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.get(), info.get(), &jobId,
                                                   jobTitle.constData(), optionCount, cupsOptions);
    cupsFreeOptions(optionCount, cupsOptions);
    if (!succeeded(created) || jobId <= 0)
        throw Error(QStringLiteral("打印机“%1”未接受打印任务：%2").arg(queue, lastCupsError()));

    // The document goes in one request; a job whose document did not arrive whole is cancelled, never kept.
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get(), jobId, jobTitle.constData(), CUPS_FORMAT_PDF,
                              0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        const QString reason = lastCupsError();
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), jobId);
        throw Error(QStringLiteral("打印任务未能送到打印机“%1”：%2").arg(queue, reason));
    }
    bool written = true;
    constexpr qsizetype chunk = 64 * 1024;
    for (qsizetype at = 0; at < pdf.size() && written; at += chunk) {
        const size_t length = size_t(std::min(chunk, pdf.size() - at));
        written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData() + at, length) == HTTP_STATUS_CONTINUE;
    }
    const ipp_status_t finished = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get());
    if (!written || !succeeded(finished)) {
        const QString reason = lastCupsError();
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), jobId);
        throw Error(QStringLiteral("打印任务未能送到打印机“%1”：%2").arg(queue, reason));
    }
    submitted.jobId = jobId;
    return submitted;
}

JobWatch watchCupsJob(const QString& queue, const CupsJob::Submitted& job, std::chrono::milliseconds bound) {
    const QByteArray jobUri = "ipp://localhost/jobs/" + QByteArray::number(job.jobId);
    const QByteArray printerUri = "ipp://localhost/printers/" + QUrl::toPercentEncoding(queueName(queue));
    const QDeadlineTimer deadline(bound);
    for (;;) {
        const Ipp jobState = request(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", jobUri,
                                     {"job-state", "job-state-reasons", "job-printer-state-message"});
        const Ipp printerState = request(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", printerUri,
                                         {"printer-state", "printer-state-message"});
        const int state = enumValue(jobState.get(), "job-state");
        QString reason = text(jobState.get(), "job-printer-state-message");
        if (reason.isEmpty())
            reason = text(printerState.get(), "printer-state-message");
        if (state == IPP_JSTATE_COMPLETED)
            return {JobFate::Completed, {}};
        if (state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED) {
            if (reason.isEmpty())
                reason = text(jobState.get(), "job-state-reasons");
            return {JobFate::Failed,
                    QStringLiteral("打印机“%1”未能打印（任务 %2 %3）%4")
                        .arg(queue)
                        .arg(job.jobId)
                        .arg(state == IPP_JSTATE_ABORTED ? QStringLiteral("已中止") : QStringLiteral("已取消"),
                             reason.isEmpty() ? QString() : QStringLiteral("：") + reason)};
        }
        if (enumValue(printerState.get(), "printer-state") == IPP_PSTATE_STOPPED) {
            if (job.queueStopped)
                return {JobFate::QueuePaused, reason};
            // The queue stopped on this job: left there, it would print whenever someone resumes the queue, after
            // the bill has been printed again.
            cupsCancelJob2(CUPS_HTTP_DEFAULT, queueName(queue).toUtf8().constData(), job.jobId, 0);
            return {JobFate::Failed, QStringLiteral("打印机“%1”已停止，任务 %2 已取消%3")
                                         .arg(queue)
                                         .arg(job.jobId)
                                         .arg(reason.isEmpty() ? QString() : QStringLiteral("：") + reason)};
        }
        if (deadline.hasExpired())
            return {JobFate::Waiting, {}};
        QThread::msleep(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime())));
    }
}

} // namespace qrx::report
