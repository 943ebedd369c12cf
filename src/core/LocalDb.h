#pragma once

#include "platform/MemTable.h"
#include "platform/Sqlite.h"

#include <QString>

// Loads one select on "cltconcfg.db" into the target through a connection of its own:
// "select <fields> from <table> where <condition or 1=1> order by <sort>". A failure is written to the error
// log ("A_10000", the message and the statement in parentheses) and leaves the target closed; nothing raises.
void OpenLocalQuery(qrx::MemTable& target, const QString& table, const QString& fields, const QString& sort,
                    const QString& condition);

// The statement OpenLocalQuery runs.
QString LocalSelectText(const QString& table, const QString& fields, const QString& sort, const QString& condition);

// True when the table has the column. Errors (missing table, closed connection) reach the caller.
bool ColumnExists(qrx::SqliteQuery& query, const QString& table, const QString& column);
