#pragma once

#include "platform/MemTable.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;

namespace qrx {

// Named, pooled connection definitions (the connection manager). Thread-safe.
class ConnectionManager {
public:
    static ConnectionManager& instance();

    void addDefinition(const QString& name, const QString& driver, const QStringList& params);
    void clear();
    void close();
    void setActive(bool active);
    bool active() const;
    std::optional<QStringList> params(const QString& name) const;
    QString databaseFile(const QString& name) const; // the "Database=" parameter, empty when unknown

private:
    mutable std::mutex m_mutex;
    std::map<QString, QStringList> m_defs;
    bool m_active = false;
};

// One connection to a SQLite file through a named definition. Never creates the file.
class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void setConnectionDefName(const QString& name);
    void open();
    void close();
    bool connected() const { return m_db != nullptr; }
    sqlite3* handle() const;

    void startTransaction();
    void commit();
    void rollback();

    // Runs a statement without result rows; returns the number of rows changed.
    int execSql(const QString& sql, const QVariantList& params = {});

    // Off for a caller that bounds its statements itself (a progress handler of its own, which ours would replace).
    void setLocalBounds(bool on) { m_localBounds = on; }
    bool localBounds() const { return m_localBounds; }

private:
    QString m_defName;
    sqlite3* m_db = nullptr;
    bool m_inTransaction = false;
    bool m_localBounds = true;
};

// The most rows one select on a local settings database may give.
inline constexpr size_t MaxLocalQueryRows = 100000;

// A statement on a connection; a select's rows land in a memory table. Every statement is bounded (100 million
// virtual machine instructions, 10 seconds, MaxLocalQueryRows rows): past a bound it stops with a qrx::Error
// that says so, so that a settings file holding a view without end cannot hang the program.
class SqliteQuery {
public:
    explicit SqliteQuery(SqliteConnection& connection) : m_connection(connection) {}

    void setSql(const QString& sql) { m_sql = sql; }
    const QString& sql() const { return m_sql; }
    // Positional parameters ("?") bound in order.
    void setParams(QVariantList params) { m_params = std::move(params); }

    void open(); // runs the select and fetches every row
    int execSql();
    void close() { m_result.close(); }
    bool active() const { return m_result.active(); }
    MemTable& result() { return m_result; }
    const MemTable& result() const { return m_result; }

private:
    SqliteConnection& m_connection;
    QString m_sql;
    QVariantList m_params;
    MemTable m_result{QStringLiteral("Query")};
};

} // namespace qrx
