#include "report/print/CupsQueues.h"

#include <QStringList>
#include <cups/cups.h>
#include <memory>

namespace qrx::report {
namespace {

struct DestDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using Dest = std::unique_ptr<cups_dest_t, DestDeleter>;

// The scheduler's own queues (no network discovery, no PPDs).
QStringList localQueues() {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    QStringList names;
    for (ipp_attribute_t* a = response ? ippFindAttribute(response, "printer-name", IPP_TAG_NAME) : nullptr; a;
         a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
        names << QString::fromUtf8(ippGetString(a, 0, nullptr));
    ippDelete(response);
    return names;
}

} // namespace

bool cupsQueueExists(const QString& name) {
    const QByteArray queue = name.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = name.section(QLatin1Char('/'), 1).toUtf8();
    return Dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(),
                                 instance.isEmpty() ? nullptr : instance.constData())) != nullptr;
}

DefaultQueue defaultCupsQueue() {
    if (const Dest dest{cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)}) {
        QString name = QString::fromUtf8(dest->name);
        if (dest->instance)
            name += QLatin1Char('/') + QString::fromUtf8(dest->instance);
        return {name, {}, {}};
    }
    const QString reason = QString::fromUtf8(cupsLastErrorString()).trimmed();
    const QStringList queues = localQueues();
    if (queues.isEmpty())
        return {{}, {}, QStringLiteral("没有可用的打印机（打印服务未运行或未安装打印机）")};
    if (queues.size() == 1)
        return {
            queues.front(), QStringLiteral("未设置默认打印机，已在本机唯一的打印机“%1”上打印").arg(queues.front()), {}};
    // Picking one of several would send the bill to whichever printer happens to be listed first.
    return {{},
            {},
            QStringLiteral("未设置默认打印机（%1），本机有 %2 台打印机，无法确定用哪一台：请设置默认打印机，"
                           "或在打印模板中指定打印机")
                .arg(reason)
                .arg(queues.size())};
}

} // namespace qrx::report
