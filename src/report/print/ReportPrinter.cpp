#include "report/print/ReportPrinter.h"

#include "platform/Error.h"
#include "report/print/CupsJob.h"
#include "report/print/CupsQueues.h"
#include "report/render/PagePainter.h"
#include "report/render/RenderLog.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

namespace qrx::report {
namespace {

// What the report designer writes for "the default printer" in the languages templates come in.
bool meansDefault(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return true;
    static const QStringList defaultNames{
        QStringLiteral("Default"), QStringLiteral("预设"),           QStringLiteral("默认"),
        QStringLiteral("預設"),    QStringLiteral("預設值"),         QStringLiteral("По умолчанию"),
        QStringLiteral("Padrão"),  QStringLiteral("Predeterminado"), QStringLiteral("Por defecto")};
    return std::any_of(defaultNames.begin(), defaultNames.end(),
                       [&](const QString& d) { return trimmed.compare(d, Qt::CaseInsensitive) == 0; });
}

// "1,3-5", "2-" (to the last page), "-3" (from the first): the pages in document order, each once.
std::vector<int> selectedPages(const QString& pageNumbers, int pageCount) {
    std::vector<bool> wanted(size_t(pageCount) + 1, false);
    if (pageNumbers.trimmed().isEmpty()) {
        std::fill(wanted.begin() + 1, wanted.end(), true);
    } else {
        const QStringList parts = QString(pageNumbers).remove(QLatin1Char(' ')).split(QLatin1Char(','));
        for (const QString& part : parts) {
            if (part.isEmpty())
                continue;
            const qsizetype dash = part.indexOf(QLatin1Char('-'));
            bool firstOk = true, lastOk = true;
            int first = dash == 0 ? 1 : part.left(dash < 0 ? part.size() : dash).toInt(&firstOk);
            int last = dash < 0 ? first : dash == part.size() - 1 ? pageCount : part.mid(dash + 1).toInt(&lastOk);
            if (!firstOk || !lastOk || first < 1 || last < first)
                throw Error(QStringLiteral("打印模板的打印页码“%1”无效").arg(pageNumbers));
            for (int page = first; page <= std::min(last, pageCount); ++page)
                wanted[size_t(page)] = true;
        }
    }
    std::vector<int> pages;
    for (int page = 1; page <= pageCount; ++page) {
        if (wanted[size_t(page)])
            pages.push_back(page);
    }
    if (pages.empty())
        throw Error(
            QStringLiteral("打印模板的打印页码“%1”不在报表的页码范围（共 %2 页）之内").arg(pageNumbers).arg(pageCount));
    return pages;
}

const char* sidesOption(DuplexMode mode) {
    switch (mode) {
    case DuplexMode::LongEdge:
        return "two-sided-long-edge";
    case DuplexMode::ShortEdge:
        return "two-sided-short-edge";
    case DuplexMode::OneSided:
        return "one-sided";
    case DuplexMode::None:
        break;
    }
    return nullptr; // the printer's own setting
}

QString jobTitle(const PreparedReport& report) {
    return report.reportName.isEmpty() ? QStringLiteral("QRX") : report.reportName;
}

void applyReportSettings(QPrinter& printer, const PreparedReport& report) {
    printer.setFullPage(true);
    printer.setCopyCount(std::max(1, report.print.copies));
    printer.setCollateCopies(report.print.collate);
    printer.setDocName(jobTitle(report));
    if (!report.pages.empty())
        printer.setPageLayout(pageLayoutOf(report.pages.front()));
}

} // namespace

PrinterChoice choosePrinter(const QString& templatePrinter) {
    // Only the queue the template names and the default are looked up: enumerating every queue with its driver
    // costs more with each queue installed.
    const QString named = templatePrinter.trimmed();
    if (!meansDefault(named) && cupsQueueExists(named))
        return {named, false, {}};
    const DefaultQueue fallback = defaultCupsQueue();
    if (fallback.name.isEmpty())
        throw Error(fallback.problem);
    if (!meansDefault(named))
        qCWarning(lcReportRender).noquote() << "printer" << named << "of the template is not installed;"
                                            << "printing on" << fallback.name;
    return {fallback.name, !meansDefault(named), fallback.notice};
}

QPrinterInfo printerFor(const QString& templatePrinter) {
    return QPrinterInfo::printerInfo(choosePrinter(templatePrinter).queue);
}

void paintPages(const PreparedReport& report, int first, int last, QPagedPaintDevice& device) {
    std::vector<int> numbers;
    for (int number = first; number <= last; ++number)
        numbers.push_back(number);
    paintPageList(report, numbers, device);
}

void paintPageList(const PreparedReport& report, const std::vector<int>& numbers, QPagedPaintDevice& device) {
    if (numbers.empty())
        return;
    device.setPageLayout(pageLayoutOf(report.pages[static_cast<size_t>(numbers.front() - 1)]));
    QPainter painter;
    if (!painter.begin(&device))
        throw Error(QStringLiteral("无法开始打印"));
    for (size_t i = 0; i < numbers.size(); ++i) {
        const PreparedPage& page = report.pages[static_cast<size_t>(numbers[i] - 1)];
        if (i > 0) {
            const QPageLayout layout = pageLayoutOf(page);
            if (!layout.isEquivalentTo(device.pageLayout()))
                device.setPageLayout(layout);
            device.newPage();
        }
        painter.save();
        const double scale = unitScale(device);
        painter.scale(scale, scale);
        paintPage(page, painter);
        painter.restore();
    }
    if (!painter.end())
        throw Error(QStringLiteral("打印页面未能生成"));
}

void printPages(const PreparedReport& report, QPrinter& printer) {
    int first = 1;
    int last = static_cast<int>(report.pages.size());
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(first, printer.fromPage());
        last = std::min(last, printer.toPage() > 0 ? printer.toPage() : last);
    }
    if (first > last)
        return;
    try {
        paintPages(report, first, last, printer);
    } catch (const Error& error) {
        throw Error(error.message() + QStringLiteral("：") + printer.printerName());
    }
    if (printer.printerState() == QPrinter::Error)
        throw Error(QStringLiteral("打印失败：") + printer.printerName());
}

SilentPrint printSilently(const PreparedReport& report, int copies) {
    if (report.pages.empty())
        throw Error(QStringLiteral("报表没有页面，无法打印"));
    std::vector<int> pages = selectedPages(report.print.pageNumbers, int(report.pages.size()));
    if (report.print.reverse)
        std::reverse(pages.begin(), pages.end());
    const PrinterChoice choice = choosePrinter(report.print.printer);
    copies = std::max(1, copies);

    // The same painting as on a printer, into the PDF that Qt's print engine would have sent. The template's page
    // selection and order are applied here, so that they hold on raw queues too.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(jobTitle(report));
        writer.setCreator(QStringLiteral("QRX"));
        paintPageList(report, pages, writer);
    }

    // The job options Qt's print engine gives CUPS: the job's paper is the first printed page's (each page keeps
    // its own size in the document), the copies and their collation, the template's two-sided setting.
    const QPageLayout paper = pageLayoutOf(report.pages[size_t(pages.front() - 1)]);
    CupsJob job{choice.queue, jobTitle(report), buffer.data(), {}};
    job.options.emplace_back("media", paper.pageSize().key().toUtf8());
    if (copies > 1) {
        job.options.emplace_back("copies", QByteArray::number(copies));
        if (report.print.collate)
            job.options.emplace_back("Collate", "True");
    }
    if (const char* sides = sidesOption(report.print.duplex))
        job.options.emplace_back("sides", sides);
    if (paper.orientation() == QPageLayout::Landscape)
        job.options.emplace_back("landscape", "");
    qCInfo(lcReportRender).noquote() << "printing" << job.title << "on" << job.queue << "copies" << copies;

    const CupsJob::Submitted submitted = job.submit();
    SilentPrint printed;
    printed.jobId = submitted.jobId;
    printed.queueStopped = submitted.queueStopped;
    printed.printer = job.queue;
    printed.notice = choice.notice;
    if (choice.standsIn)
        printed.missingPrinter = report.print.printer.trimmed();
    return printed;
}

JobWatch confirmSilentPrint(const SilentPrint& printed) {
    return watchCupsJob(printed.printer, {printed.jobId, printed.queueStopped}, SilentPrintWatch);
}

void setUpPrinterForDialog(QPrinter& printer, const PreparedReport& report) {
    try {
        printer.setPrinterName(printerFor(report.print.printer).printerName());
    } catch (const Error& error) {
        qCWarning(lcReportRender).noquote() << error.message();
    }
    applyReportSettings(printer, report);
}

bool runPrintDialog(QPrinter& printer, int pageCount, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, std::max(1, pageCount));
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace qrx::report
