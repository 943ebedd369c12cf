/*
 * Builds select statements for the local SQLite configuration database and runs them into
 * in-memory tables, each through a connection opened for that call from the pool definition in
 * Pools.PoolConCfg.
 */
#include "core/LocalDb.h"

#include "core/AppState.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"

QString LocalSelectText(const QString& table, const QString& fields, const QString& sort, const QString& condition) {
    // An empty condition becomes "where 1=1" so the statement stays valid; the parts are pasted in
    // as given, e.g. table "srvcfg a", fields "*", sort "RecID asc" gives "select * from srvcfg a
    // where 1=1 order by RecID asc".
    const QString where = condition.isEmpty() ? QStringLiteral("where 1=1") : QStringLiteral("where ") + condition;
    return QStringLiteral("select ") + fields + QStringLiteral(" from ") + table + QLatin1Char(' ') + where +
           QStringLiteral(" order by ") + sort;
}

void OpenLocalQuery(qrx::MemTable& target, const QString& table, const QString& fields, const QString& sort,
                    const QString& condition) {
    // Closed first, so rows of an earlier load never survive a failed one.
    target.close();
    const QString statement = LocalSelectText(table, fields, sort, condition);
    try {
        qrx::SqliteConnection connection;
        connection.setConnectionDefName(Pools.PoolConCfg);
        connection.open();
        qrx::SqliteQuery query(connection);
        query.setSql(statement);
        query.open();
        target.copyFrom(query.result());
    } catch (...) {
        target.close();
        WriteErrorLog(-1, 0, QStringLiteral("A_10000"),
                      qrx::exceptionMessage(std::current_exception()) + QLatin1Char('(') + statement +
                          QLatin1Char(')'));
    }
}

bool ColumnExists(qrx::SqliteQuery& query, const QString& table, const QString& column) {
    query.close();
    query.setParams({});
    query.setSql(QStringLiteral("select * from ") + table + QStringLiteral("  limit 1"));
    query.open();
    return query.result().hasField(column);
}
