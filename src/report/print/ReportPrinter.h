#pragma once

#include "report/PreparedPage.h"

#include <QPrinterInfo>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace qrx::report {

// The printer a template's printer name selects: that printer when it is installed; for "Default", an empty name
// or a name not installed here (templates made on another station, "预设"…), the default printer, or the first
// printer when none is the default. Throws qrx::Error when no printer is reachable (none set up, CUPS not running).
QPrinterInfo printerFor(const QString& templatePrinter);

// As printerFor, and whether the printer stands in for a named printer that is not installed here.
struct PrinterChoice {
    QPrinterInfo printer;
    bool standsIn = false;
};
PrinterChoice choosePrinter(const QString& templatePrinter);

// Sets a printer up for the print dialog: the template's printer, full-page painting (items carry the margins), the
// report's copies and collation, its name as the job title, the first page's paper. Without a reachable template
// printer it keeps Qt's choice (the dialog still offers printing to a file) and only logs why.
void setUpPrinterForDialog(QPrinter& printer, const PreparedReport& report);

// The print dialog on a set-up printer (printer, copies, page range of 1…pageCount); false when cancelled.
bool runPrintDialog(QPrinter& printer, int pageCount, QWidget* parent);

// Paints pages first…last (1-based) on a printer or PDF writer, each on its own paper. Throws qrx::Error when the
// device cannot be opened or reports an error.
void paintPages(const PreparedReport& report, int first, int last, QPagedPaintDevice& device);

// Paints the pages the printer's range selects (all by default), each on its own paper, and ends the job.
// Throws qrx::Error when the printer cannot be opened or reports an error.
void printPages(const PreparedReport& report, QPrinter& printer);

// What a silent print did.
struct SilentPrint {
    int jobId = 0;          // the job CUPS accepted
    QString printer;        // the queue it went to
    QString missingPrinter; // the template's printer when it is not installed here and `printer` stood in
};

// Prints without any dialog on the template's printer with the given number of copies (at least 1): the pages
// are painted into one PDF (each page on its own paper) and handed to the CUPS queue through libcups, with the
// copies, collation and the first page's paper as job options. Returns only when CUPS accepted the job; throws
// qrx::Error when there is no page, no printer, or the queue refused the job or could not be reached.
SilentPrint printSilently(const PreparedReport& report, int copies);

} // namespace qrx::report
