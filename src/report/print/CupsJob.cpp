#include "report/print/CupsJob.h"

#include "platform/Error.h"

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

} // namespace

int CupsJob::submit() const {
    const QByteArray name = queue.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = queue.section(QLatin1Char('/'), 1).toUtf8();
    const std::unique_ptr<cups_dest_t, DestDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), instance.isEmpty() ? nullptr : instance.constData()));
    if (!dest)
        throw Error(QStringLiteral("打印机“%1”不存在：%2").arg(queue, lastCupsError()));
    const std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (!info)
        throw Error(QStringLiteral("打印机“%1”无法使用：%2").arg(queue, lastCupsError()));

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
    return jobId;
}

} // namespace qrx::report
