#include "ClientSqlConnection.h"

#include "platform/Error.h"

#include <QSet>
#include <sqlite3.h>

namespace qrxsrv {

namespace {

// Caps on each value, on the width of a row, on a LIKE or GLOB pattern and on the statement's text. With them every
// allowed function call is short, whatever its arguments.
constexpr int kValueBytes = 256 * 1024;
constexpr int kColumns = 100;
constexpr int kPatternBytes = 256;
constexpr int kSqlBytes = 64 * 1024;

// Functions whose cost grows only with the size of their arguments. Left out on purpose: printf and format (a width
// or precision runs a loop of that many steps whatever the value limit), instr, replace and trim (they compare every
// pair of positions of two long texts), zeroblob and randomblob (they make large values from a small text), and
// everything that is no plain value function (fts3_tokenizer, load_extension, json, window and pragma functions).
bool allowedFunction(const char* name) {
    static const QSet<QByteArray> allowed = {
        "abs",          "avg",  "char",   "coalesce", "count",     "date",      "datetime", "glob",
        "group_concat", "hex",  "ifnull", "iif",      "julianday", "length",    "like",     "lower",
        "max",          "min",  "nullif", "quote",    "round",     "strftime",  "substr",   "substring",
        "sum",          "time", "total",  "typeof",   "unicode",   "unixepoch", "upper",
    };
    return name && allowed.contains(QByteArray(name).toLower());
}

// Reads of the queryable tables, and whatever a queryable view reads or calls on its own behalf. SQLite's refusal
// names the function or column.
int authorize(void*, int action, const char* arg1, const char* arg2, const char*, const char* view) {
    static const QStringList tables = queryableTables();
    const bool viaView = view && tables.contains(QString::fromUtf8(view), Qt::CaseInsensitive);
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return viaView || allowedFunction(arg2) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_READ:
        return viaView || (arg1 && tables.contains(QString::fromUtf8(arg1), Qt::CaseInsensitive)) ? SQLITE_OK
                                                                                                  : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

} // namespace

ClientSqlConnection::ClientSqlConnection(const QString& definition) {
    m_connection.setConnectionDefName(definition);
    m_connection.setLocalBounds(false); // each statement runs under its lane's budget
    m_connection.open();
    m_connection.execSql(QStringLiteral("PRAGMA query_only = 1"));
    sqlite3* db = m_connection.handle();
    sqlite3_set_authorizer(db, authorize, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, kColumns);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kPatternBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kSqlBytes);
}

// Refuses anything but one read-only statement, before the statement runs.
void ClientSqlConnection::checkSingleReadOnly(const QString& sql) {
    sqlite3* db = m_connection.handle();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail);
    const bool readOnly = stmt && sqlite3_stmt_readonly(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK)
        throw qrx::Error(QString::fromUtf8(sqlite3_errmsg(db)));
    if (!stmt)
        throw qrx::Error(QStringLiteral("empty statement"));
    for (const char* p = tail; p && *p; ++p)
        if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            throw qrx::Error(QStringLiteral("only one statement is allowed"));
    if (!readOnly)
        throw qrx::Error(QStringLiteral("only read-only statements are allowed"));
}

qrx::MemTable ClientSqlConnection::select(const PackStatement& statement, qint64 accountId, StatementLimits limits) {
    checkSingleReadOnly(statement.sql);
    const StatementBudget budget(m_connection.handle(), limits);
    try {
        qrx::SqliteQuery query(m_connection);
        query.setSql(statement.sql);
        query.setParams({accountId});
        query.open();
        qrx::MemTable result(statement.table);
        result.copyFrom(query.result());
        return result;
    } catch (const qrx::Error&) {
        if (budget.overrun() == StatementBudget::Overrun::Time)
            throw StatementOvertime(QStringLiteral("查询时间超过%1秒").arg(double(limits.time.count()) / 1000));
        if (budget.overrun() == StatementBudget::Overrun::Size)
            throw qrx::Error(QStringLiteral("查询结果超过%1MB").arg(limits.answerBytes >> 20));
        throw;
    }
}

} // namespace qrxsrv
