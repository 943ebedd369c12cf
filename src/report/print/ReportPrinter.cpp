#include "report/print/ReportPrinter.h"

#include "platform/Error.h"
#include "report/print/CupsJob.h"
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

bool meansDefault(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || trimmed.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0;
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
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (printers.isEmpty())
        throw Error(QStringLiteral("没有可用的打印机（打印服务未运行或未安装打印机）"));
    if (!meansDefault(templatePrinter)) {
        for (const QPrinterInfo& printer : printers) {
            if (printer.printerName() == templatePrinter.trimmed())
                return {printer, false};
        }
    }
    QPrinterInfo chosen = QPrinterInfo::defaultPrinter();
    if (chosen.isNull())
        chosen = printers.front();
    if (!meansDefault(templatePrinter))
        qCWarning(lcReportRender).noquote() << "printer" << templatePrinter << "of the template is not installed;"
                                            << "printing on" << chosen.printerName();
    return {chosen, !meansDefault(templatePrinter)};
}

QPrinterInfo printerFor(const QString& templatePrinter) {
    return choosePrinter(templatePrinter).printer;
}

void paintPages(const PreparedReport& report, int first, int last, QPagedPaintDevice& device) {
    device.setPageLayout(pageLayoutOf(report.pages[static_cast<size_t>(first - 1)]));
    QPainter painter;
    if (!painter.begin(&device))
        throw Error(QStringLiteral("无法开始打印"));
    for (int number = first; number <= last; ++number) {
        const PreparedPage& page = report.pages[static_cast<size_t>(number - 1)];
        if (number > first) {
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
    const PrinterChoice choice = choosePrinter(report.print.printer);
    copies = std::max(1, copies);

    // The same painting as on a printer, into the PDF that Qt's print engine would have sent.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(jobTitle(report));
        writer.setCreator(QStringLiteral("QRX"));
        paintPages(report, 1, static_cast<int>(report.pages.size()), writer);
    }

    // The job options Qt's print engine gives CUPS: the job's paper is the first page's (each page keeps its own
    // size in the document), the copies and their collation, one-sided.
    const QPageLayout paper = pageLayoutOf(report.pages.front());
    CupsJob job{choice.printer.printerName(), jobTitle(report), buffer.data(), {}};
    job.options.emplace_back("media", paper.pageSize().key().toUtf8());
    if (copies > 1) {
        job.options.emplace_back("copies", QByteArray::number(copies));
        if (report.print.collate)
            job.options.emplace_back("Collate", "True");
    }
    job.options.emplace_back("sides", "one-sided");
    if (paper.orientation() == QPageLayout::Landscape)
        job.options.emplace_back("landscape", "");
    qCInfo(lcReportRender).noquote() << "printing" << job.title << "on" << job.queue << "copies" << copies;

    SilentPrint printed;
    printed.jobId = job.submit();
    printed.printer = job.queue;
    if (choice.standsIn)
        printed.missingPrinter = report.print.printer.trimmed();
    return printed;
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
