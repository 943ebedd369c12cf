#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qrxsrv {

// What the client sends to the generic table query: a table (with an optional alias) and three pieces of SQL text.
struct PackRequest {
    QString tableName;
    QString fields;
    QString sort;
    QString condition;
};

// A select built from a PackRequest. The statement's one parameter (?1) is the account set of the request:
// the server answers only that account set's rows.
struct PackStatement {
    QString sql;
    QString table; // the allow-listed name, lower case
};

// Builds the select for a request, or returns nothing with the reason in *error when the table is not one the
// client may query. The field list may start with "top N", which becomes a LIMIT.
// The pieces of client text are not trusted: the caller runs the statement on a read-only connection that
// lets it read nothing but the tables in queryableTables().
std::optional<PackStatement> buildPackStatement(const PackRequest& request, QString* error);

// The tables and views the client may name.
QStringList queryableTables();

} // namespace qrxsrv
