#pragma once

#include "core/PrintJournal.h"
#include "core/Shared.h"
#include "platform/Http.h"
#include "platform/MemTable.h"
#include "platform/Sqlite.h"
#include "report/TfrxDBDataset.h"
#include "report/TfrxReport.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>

// The data module every window and the print service share: the connection pools, the print-style connection
// and its queries, the memory tables of the print road, the channel and server tables, and the access data of a
// cloud server. Created once by start-up; lives until the program ends.
class TClt_DM1 {
public:
    TClt_DM1(); // raises qrx::Error when the pools or the print-style connection cannot be set up
    ~TClt_DM1();
    TClt_DM1(const TClt_DM1&) = delete;
    TClt_DM1& operator=(const TClt_DM1&) = delete;

    void BuildConnectionDefs();
    void AddPooledConnectionDef(const QString& driverName, const QString& databaseFile, const QString& defName);
    // The eight parameters of a pooled definition, in order.
    static QStringList PooledConnectionParams(const QString& driverName, const QString& databasePath);

    // The print-style connection is shared by the user-interface thread and the style jobs: hold this lock
    // around every use of Con_Print, Query_Print and Query_Print2.
    std::unique_lock<std::recursive_mutex> LockPrintCfg() { return std::unique_lock(m_printCfgMutex); }

    qrx::MemTable FDM_Print1{QStringLiteral("FDM_Print1")};
    qrx::MemTable FDM_Print2{QStringLiteral("FDM_Print2")};
    qrx::MemTable FDM_Print3{QStringLiteral("FDM_Print3")};
    qrx::MemTable FDM_Print4{QStringLiteral("FDM_Print4")};
    qrx::MemTable FDM_Print5{QStringLiteral("FDM_Print5")};

    // The report and its five data sets over FDM_Print1..5, known to templates as "frxDBDataset1".."5".
    qrx::report::TfrxReport frxReport1;
    qrx::report::TfrxDBDataset frxDBDataset1{QStringLiteral("frxDBDataset1"), &FDM_Print1};
    qrx::report::TfrxDBDataset frxDBDataset2{QStringLiteral("frxDBDataset2"), &FDM_Print2};
    qrx::report::TfrxDBDataset frxDBDataset3{QStringLiteral("frxDBDataset3"), &FDM_Print3};
    qrx::report::TfrxDBDataset frxDBDataset4{QStringLiteral("frxDBDataset4"), &FDM_Print4};
    qrx::report::TfrxDBDataset frxDBDataset5{QStringLiteral("frxDBDataset5"), &FDM_Print5};
    // Registers the report functions with frxReport1 and its data sets.
    void DataModuleCreate();
    QVariant frxReport1UserFunction(const QString& methodName, const QVariantList& params);

    // HTTP clients of the print road: print data, pictures, report-back.
    qrx::Http NHP_Print;
    qrx::Http NHP_File1;
    qrx::Http NHP_Update;
    // The printed bills whose report the server has not taken yet (in the program folder, else the user's data
    // folder).
    PrintJournal Journal;

    // Memory tables of the channels and the server settings.
    qrx::MemTable FDM_ActPrintWayCfg{QStringLiteral("FDM_ActPrintWayCfg")};
    qrx::MemTable FDM_ConCfg{QStringLiteral("FDM_ConCfg")};
    qrx::MemTable* PrintTable(int index); // 1..5

    // The print-style connection and its queries.
    qrx::SqliteConnection Con_Print;
    qrx::SqliteQuery Query_Print{Con_Print};
    qrx::SqliteQuery Query_Print2{Con_Print};

    // Fields.
    std::atomic<int> HeaderFontSize{9};
    std::atomic<int> ContentFontSize{9};
    std::atomic<int> CloudFlag{0};
    Shared<QString> CloudCode;
    Shared<QString> CloudStartDate;
    Shared<QString> CloudEndDate;

private:
    std::recursive_mutex m_printCfgMutex;
};

// The single instance, made by start-up before any job starts and kept until the program ends.
inline TClt_DM1* Clt_DM1 = nullptr;

// The single instance; raises qrx::Error before start-up has made it.
TClt_DM1& dataModule();
