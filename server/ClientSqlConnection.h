#pragma once

#include "PackQuery.h"
#include "StatementBudget.h"
#include "platform/Error.h"
#include "platform/MemTable.h"
#include "platform/Sqlite.h"

#include <QString>

namespace qrxsrv {

// A statement stopped because it ran longer than its limits allow.
class StatementOvertime : public qrx::Error {
public:
    using qrx::Error::Error;
};

// A read-only connection for the client's SQL text: it may read only the queryable tables and views, call only
// plain value functions whose one call costs time in proportion to its arguments (so that the statement budget,
// looked at between steps, bounds the whole statement), and build only values, rows and patterns of bounded size.
// Not thread-safe: one statement at a time. Failures raise qrx::Error with a message for the client.
class ClientSqlConnection {
public:
    explicit ClientSqlConnection(const QString& definition);
    ClientSqlConnection(const ClientSqlConnection&) = delete;
    ClientSqlConnection& operator=(const ClientSqlConnection&) = delete;

    // Runs the statement for the account set within the limits; an overrun of the time is a StatementOvertime.
    qrx::MemTable select(const PackStatement& statement, qint64 accountId, StatementLimits limits);

private:
    void checkSingleReadOnly(const QString& sql);

    qrx::SqliteConnection m_connection;
};

} // namespace qrxsrv
