#pragma once

#include "report/PreparedPage.h"
#include "report/print/CupsJob.h"

#include <QPrinterInfo>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace qrx::report {

// The printer a template's printer name selects: that printer when it is installed; for "Default" (or "预设",
// "По умолчанию"… as designers in other languages write it), an empty name or a name not installed here, the
// default printer, or the only printer when none is the default. Throws qrx::Error when no printer is reachable
// (none set up, CUPS not running) or several are and none is the default.
QPrinterInfo printerFor(const QString& templatePrinter);

// As printerFor, and why the queue was taken when it is not the one asked for.
struct PrinterChoice {
    QString queue;
    bool standsIn = false; // stands in for a named printer that is not installed here
    QString notice;        // the only queue stands in for a default that is not set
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
// The same for a list of page numbers (1-based), in the list's order.
void paintPageList(const PreparedReport& report, const std::vector<int>& numbers, QPagedPaintDevice& device);

// Paints the pages the printer's range selects (all by default), each on its own paper, and ends the job.
// Throws qrx::Error when the printer cannot be opened or reports an error.
void printPages(const PreparedReport& report, QPrinter& printer);

// What a silent print did.
struct SilentPrint {
    int jobId = 0;             // the job CUPS accepted
    QString printer;           // the queue it went to
    QString missingPrinter;    // the template's printer when it is not installed here and `printer` stood in
    QString notice;            // the only queue stood in for a default that is not set
    bool queueStopped = false; // the queue was paused when the job went in
};

// Prints without any dialog on the template's printer with the given number of copies (at least 1): the pages
// the template selects (all, or its page numbers, in reverse when it says so) are painted into one PDF (each
// page on its own paper) and handed to the CUPS queue through libcups, with the copies, collation, two-sided
// setting and the first page's paper as job options. Returns when CUPS accepted the job; throws qrx::Error when
// there is no page, no printer, the page numbers select none, or the queue refused the job or was unreachable.
SilentPrint printSilently(const PreparedReport& report, int copies);

// How long a silently printed job is watched before it counts as taken: long enough for a local queue to hand
// it to its device, short enough not to hold up the bills behind it.
inline constexpr std::chrono::milliseconds SilentPrintWatch{3000};

// Watches a job printSilently submitted (SilentPrintWatch at most; at once when it completes).
JobWatch confirmSilentPrint(const SilentPrint& printed);

} // namespace qrx::report
