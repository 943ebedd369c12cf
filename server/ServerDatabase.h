#pragma once

#include "PackQuery.h"
#include "platform/MemTable.h"
#include "platform/Sqlite.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qrxsrv {

class StatementLanes;

// A bill put in the print queue by the admin interface.
struct BillDraft {
    struct Line {
        QString goodsName;
        QString spec;
        QString unit;
        double qty = 1;
        double price = 0;
        QString fileName;
    };
    qint64 accountId = 1;
    qint64 channelId = 1;
    qint64 styleId = 1;
    qint64 operatorId = 1;
    int copies = 1;
    QString billType;
    QString billCode;
    QString customer;
    QString condition1;
    std::vector<Line> lines;
};

// The server's own SQLite database (write-ahead log): created with the demo data when missing. Client text SQL runs
// only on read-only connections whose authorizer lets it read nothing but the queryable tables and views, in the
// StatementLanes. Thread-safe: one lock serialises the server's own statements. Failures raise qrx::Error.
class ServerDatabase {
public:
    explicit ServerDatabase(const QString& path);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    // The generic table query; refuses anything that is not a single read-only select.
    qrx::MemTable packQuery(const PackStatement& statement, qint64 accountId);
    qrx::MemTable styleList();
    // Data set 0 is the bill head, 1 its lines; bill 0 is the sample bill. Other indexes give a closed table.
    qrx::MemTable printData(qint64 billId, qint64 accountId, int index);
    // Marks the bill printed; false when the account set has no such bill.
    bool markPrinted(qint64 billId, qint64 accountId, qint64 operatorId);
    std::vector<std::pair<QString, qint64>> accounts();
    qrx::MemTable accountValidity(qint64 accountId);
    QString wanIp(const QString& accountName);

    // Admin.
    qint64 enqueue(const BillDraft& bill);
    qrx::MemTable bills(bool printed);
    void setAccountSetting(qint64 accountId, const QString& key, const QString& value);
    // Adds or changes a print style; keys are printcfg column names, "RecID" is required.
    void upsertStyle(const QVariantMap& values);

private:
    qrx::MemTable select(const QString& sql, const QVariantList& params);

    std::mutex m_mutex;
    QString m_definition;
    qrx::SqliteConnection m_writer;
    std::unique_ptr<StatementLanes> m_lanes;
};

} // namespace qrxsrv
