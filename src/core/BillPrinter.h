#pragma once

#include "core/PrintJournal.h"
#include "core/ReportOutput.h"
#include "core/RunLogKind.h"
#include "platform/Http.h"
#include "platform/MemTable.h"

#include <QString>

class TClt_DM1;

// Prints the bill the service loop fetched: the style row, the template, the bill's data sets and pictures, the
// titles, then a preview or a silent print, and the report-back to the server. Runs on the user-interface thread.
// A bill is printed whole or not at all, counts as printed only when the printer took it, and is printed once:
// it enters the print journal (the data module's) as soon as the printer took it and leaves once reported; one
// whose report failed is reported again by the service loop, and, when the server offers it meanwhile, reported
// again without printing.
class BillPrinter {
public:
    BillPrinter(TClt_DM1& dm, ReportOutput output);

    // The service's state is the loop's: it polls again once this returns, however it ends.
    void PrintBill();
    // Fills one of the print tables with data set `index` of the bill (the style list's sample too). A failure
    // is written to the error log and leaves the table closed.
    void FetchPrintData(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition);
    // Raises when a picture cannot be had (server out of reach, an answer that cannot be read): the bill is then not
    // printed. A picture the server answers with an empty "filecontent" is left out.
    void FetchPictures(qrx::MemTable& table);

    // Reports a printed bill to the server ("PR_Update/") through the client given; any thread. Empty when the
    // server took it, else the failure, which is in the error log.
    static QString SendReport(qrx::Http& client, const PrintJournal::Entry& bill);
    // The server a bill id belongs to, for the print journal.
    static QString JournalServer();

private:
    bool printOnce();
    void fetchDataSet(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition);
    bool readStyle(QString* printFile, QString* customTitle, int* flag1, int* flag2, int* qty);
    bool reportBack(const PrintJournal::Entry& bill);
    static PrintJournal::Entry printedBill(); // the bill in hand, printed now
    void sayJournalFailure();
    void writeReportMessages();
    void sayIfFirstDataSetIsEmpty();
    void confirmPrinted(const ReportOutput::PrintedJob& job);
    void tellOnce(const QString& notice);

    TClt_DM1& m_dm;
    ReportOutput m_out;
    QString m_lastNotice; // a standing condition (the only printer used as the default) is said once
};
