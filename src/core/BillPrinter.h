#pragma once

#include "MemTable.h"
#include "PreparedPage.h"

#include <QString>
#include <functional>

class TClt_DM1;

// Prints the bill the service loop fetched: the style row, the template, the bill's data sets and pictures, the
// titles, then a preview or a silent print, and the report-back to the server. Runs on the user-interface thread.
class BillPrinter {
public:
    struct Output {
        std::function<void(int kind, const QString& message)> addRunLog;
        std::function<void(const qrx::report::PreparedReport&)> preview;           // modal; returns when closed
        std::function<void(const qrx::report::PreparedReport&, int copies)> print; // silent; raises on failure
    };

    BillPrinter(TClt_DM1& dm, Output output) : m_dm(dm), m_out(std::move(output)) {}

    void PrintBill();
    void FetchPrintData(qrx::MemTable& table, int flag, int flag1, int index, const QString& condition);
    void FetchPictures(qrx::MemTable& table);

private:
    bool readStyle(QString* printFile, QString* customTitle, int* flag1, int* flag2, int* qty);
    void reportBack();

    TClt_DM1& m_dm;
    Output m_out;
};
