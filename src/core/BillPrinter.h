#pragma once

#include "core/PrintJournal.h"
#include "core/RunLogKind.h"
#include "platform/MemTable.h"
#include "report/PreparedPage.h"

#include <QString>
#include <functional>

class TClt_DM1;

// Prints the bill the service loop fetched: the style row, the template, the bill's data sets and pictures, the
// titles, then a preview or a silent print, and the report-back to the server. Runs on the user-interface thread.
// A bill is printed whole or not at all, counts as printed only when the printer took it, and is printed once:
// one whose report failed is kept in the print journal and, when the server offers it again, reported again
// without printing.
class BillPrinter {
public:
    // Where a silent print went.
    struct PrintedJob {
        int jobId = 0;
        QString printer;
        QString missingPrinter;    // the template's printer when it is not installed here and `printer` stood in
        QString notice;            // the only printer stood in for a default that is not set
        bool queueStopped = false; // the queue was paused when the job went in
    };
    // What the printer did with a job while it was watched.
    struct JobCheck {
        enum class Fate { Taken, WaitsInPausedQueue, Failed };
        Fate fate = Fate::Taken;
        QString reason;
    };
    struct Output {
        std::function<void(RunLogKind kind, const QString& message)> addRunLog;
        std::function<void(const qrx::report::PreparedReport&)> preview; // modal; returns when closed
        // Silent; returns once the printer accepted the job, raises otherwise.
        std::function<PrintedJob(const qrx::report::PreparedReport&, int copies)> print;
        // Watches an accepted job for a few seconds at most (none: taken). A job the printer aborts or cancels
        // then, or whose queue stops on it, has not been printed.
        std::function<JobCheck(const PrintedJob&)> confirm;
    };

    // The print journal lives in the program folder (AppDir) or, where that cannot be written, in the user's
    // data folder.
    BillPrinter(TClt_DM1& dm, Output output);

    void PrintBill();
    // Fills one of the print tables with data set `index` of the bill (the style list's sample too). A failure
    // is written to the error log and leaves the table closed.
    void FetchPrintData(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition);
    // Raises when a picture cannot be had (server out of reach, an answer that cannot be read): the bill is then not
    // printed. A picture the server answers with an empty "filecontent" is left out.
    void FetchPictures(qrx::MemTable& table);

private:
    bool printOnce();
    void fetchDataSet(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition);
    bool readStyle(QString* printFile, QString* customTitle, int* flag1, int* flag2, int* qty);
    bool reportBack(int styleFlag1, int styleFlag2);
    void writeReportMessages();
    void sayIfFirstDataSetIsEmpty();
    void confirmPrinted(const PrintedJob& job);
    void tellOnce(const QString& notice);

    TClt_DM1& m_dm;
    Output m_out;
    PrintJournal m_journal;
    QString m_lastNotice; // a standing condition (the only printer used as the default) is said once
};
