#include "ReportPrinter.h"

#include "Error.h"
#include "render/PagePainter.h"
#include "render/RenderLog.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

namespace qrx::report {
namespace {

bool meansDefault(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || trimmed.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0;
}

void applyReportSettings(QPrinter& printer, const PreparedReport& report) {
    printer.setFullPage(true);
    printer.setCopyCount(std::max(1, report.print.copies));
    printer.setCollateCopies(report.print.collate);
    printer.setDocName(report.reportName.isEmpty() ? QStringLiteral("QRX") : report.reportName);
    if (!report.pages.empty())
        printer.setPageLayout(pageLayoutOf(report.pages.front()));
}

} // namespace

QPrinterInfo printerFor(const QString& templatePrinter) {
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (printers.isEmpty())
        throw Error(QStringLiteral("没有可用的打印机（打印服务未运行或未安装打印机）"));
    if (!meansDefault(templatePrinter)) {
        for (const QPrinterInfo& printer : printers) {
            if (printer.printerName() == templatePrinter.trimmed())
                return printer;
        }
    }
    QPrinterInfo chosen = QPrinterInfo::defaultPrinter();
    if (chosen.isNull())
        chosen = printers.front();
    if (!meansDefault(templatePrinter))
        qCWarning(lcReportRender).noquote() << "printer" << templatePrinter << "of the template is not installed;"
                                            << "printing on" << chosen.printerName();
    return chosen;
}

void setUpPrinter(QPrinter& printer, const PreparedReport& report) {
    printer.setPrinterName(printerFor(report.print.printer).printerName());
    applyReportSettings(printer, report);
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
    printer.setPageLayout(pageLayoutOf(report.pages[static_cast<size_t>(first - 1)]));
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("无法打开打印机：") + printer.printerName());
    for (int number = first; number <= last; ++number) {
        const PreparedPage& page = report.pages[static_cast<size_t>(number - 1)];
        if (number > first) {
            // Only a change of paper is sent: the job's paper is the last one set.
            const QPageLayout layout = pageLayoutOf(page);
            if (!layout.isEquivalentTo(printer.pageLayout()))
                printer.setPageLayout(layout);
            printer.newPage();
        }
        painter.save();
        const double scale = unitScale(printer);
        painter.scale(scale, scale);
        paintPage(page, painter);
        painter.restore();
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw Error(QStringLiteral("打印失败：") + printer.printerName());
}

void printSilently(const PreparedReport& report, int copies) {
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, report);
    printer.setCopyCount(std::max(1, copies));
    qCInfo(lcReportRender).noquote() << "printing" << printer.docName() << "on" << printer.printerName() << "copies"
                                     << printer.copyCount();
    printPages(report, printer);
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

bool printWithDialog(const PreparedReport& report, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinterForDialog(printer, report);
    if (!runPrintDialog(printer, static_cast<int>(report.pages.size()), parent))
        return false;
    printPages(report, printer);
    return true;
}

} // namespace qrx::report
