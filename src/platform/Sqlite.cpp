#include "platform/Sqlite.h"

#include "platform/Error.h"

#include <QFileInfo>
#include <sqlite3.h>

#include <chrono>

namespace qrx {

namespace {

// Failures of the local databases name the library that failed.
Error sqliteFailure(const QString& text) {
    return Error(QStringLiteral("[SQLite] ") + text);
}

Error sqliteError(sqlite3* db, const QString& what) {
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    return sqliteFailure((what.isEmpty() ? QString() : what + QStringLiteral(": ")) + detail);
}

FieldType typeFromDeclared(const char* declared, int storage) {
    const QString d = QString::fromLatin1(declared ? declared : "").toUpper();
    if (d.contains(QLatin1String("BOOL")) || d.contains(QLatin1String("BIT")))
        return FieldType::Boolean;
    if (d.contains(QLatin1String("DATETIME")) || d.contains(QLatin1String("TIMESTAMP")))
        return FieldType::DateTime;
    if (d == QLatin1String("DATE"))
        return FieldType::Date;
    if (d == QLatin1String("TIME"))
        return FieldType::Time;
    if (d.contains(QLatin1String("INT")))
        return FieldType::Integer;
    if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("TEXT")) || d.contains(QLatin1String("CLOB")))
        return d.contains(QLatin1String("TEXT")) || d.contains(QLatin1String("CLOB")) ? FieldType::Memo
                                                                                      : FieldType::String;
    if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("DOUB")) ||
        d.contains(QLatin1String("NUM")) || d.contains(QLatin1String("DEC")) || d.contains(QLatin1String("MONEY")))
        return FieldType::Float;
    if (d.contains(QLatin1String("BLOB")))
        return FieldType::Blob;
    switch (storage) { // an expression column: take the first row's storage class
    case SQLITE_INTEGER:
        return FieldType::Integer;
    case SQLITE_FLOAT:
        return FieldType::Float;
    case SQLITE_BLOB:
        return FieldType::Blob;
    default:
        return FieldType::String;
    }
}

QVariant readValue(sqlite3_stmt* stmt, int col, FieldType type) {
    const int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL)
        return {};
    switch (type) {
    case FieldType::Integer:
        if (storage == SQLITE_TEXT || storage == SQLITE_FLOAT) {
            bool ok = false;
            const auto text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)));
            const qint64 n = text.toLongLong(&ok);
            return ok ? QVariant(n) : QVariant(text);
        }
        return QVariant(qint64(sqlite3_column_int64(stmt, col)));
    case FieldType::Boolean:
        if (storage == SQLITE_TEXT) {
            const auto text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)));
            return QVariant(text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                            text == QLatin1String("1"));
        }
        return QVariant(sqlite3_column_int64(stmt, col) != 0);
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
        if (storage == SQLITE_TEXT) {
            bool ok = false;
            const auto text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)));
            const double d = text.toDouble(&ok);
            return ok ? QVariant(d) : QVariant(text);
        }
        return QVariant(sqlite3_column_double(stmt, col));
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        if (storage == SQLITE_TEXT) {
            const auto text =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col))).trimmed();
            if (text.isEmpty())
                return {};
            for (const auto* f : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss",
                                  "yyyy-MM-ddThh:mm:ss.zzz", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
                const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(f));
                if (dt.isValid())
                    return type == FieldType::Date ? QVariant(dt.date()) : QVariant(dt);
            }
            const QTime t = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
            if (t.isValid())
                return QVariant(t);
            return QVariant(text); // keep what cannot be read rather than lose it
        }
        // A number: a Julian day, as SQLite's own date functions use.
        const double julian = sqlite3_column_double(stmt, col);
        const qint64 ms = qint64((julian - 2440587.5) * 86400000.0);
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime());
    }
    case FieldType::Blob:
        return QVariant(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, col)), sqlite3_column_bytes(stmt, col)));
    default:
        if (storage == SQLITE_BLOB)
            return QVariant(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, col)), sqlite3_column_bytes(stmt, col)));
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                                          sqlite3_column_bytes(stmt, col)));
    }
}

void bindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const QVariant& v) {
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime: {
            const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
            rc = sqlite3_bind_text64(stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        case QMetaType::QDate: {
            const QByteArray t = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
            rc = sqlite3_bind_text64(stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw sqliteError(db, QStringLiteral("bind"));
}

// What one statement may cost. The settings files are the operator's and may hold a view that never ends (a
// recursive one), which would hang the caller and fill the temporary folder; real statements on these small
// tables stay far below.
struct StatementBudget {
    static constexpr int StepsPerCheck = 10000; // virtual machine instructions between two checks
    static constexpr qint64 MaxChecks = 10000;  // 100 million instructions
    static constexpr auto MaxTime = std::chrono::seconds(10);

    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    qint64 checks = 0;
    bool exceeded = false;

    static int onProgress(void* self) {
        auto* b = static_cast<StatementBudget*>(self);
        b->exceeded = ++b->checks > MaxChecks || std::chrono::steady_clock::now() - b->start > MaxTime;
        return b->exceeded ? 1 : 0; // non-zero interrupts the statement
    }
};

Error budgetError() {
    return sqliteFailure(QStringLiteral("本地查询超出限制（%1 条指令、%2 秒或 %3 行），已中止；"
                                        "请检查本地配置文件")
                             .arg(qint64(StatementBudget::StepsPerCheck) * StatementBudget::MaxChecks)
                             .arg(std::chrono::seconds(StatementBudget::MaxTime).count())
                             .arg(MaxLocalQueryRows));
}

// A prepared statement that finalises itself, bounded by its budget while it runs.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql, const QVariantList& params, bool bounded)
        : m_db(db), m_bounded(bounded) {
        if (m_bounded)
            sqlite3_progress_handler(db, StatementBudget::StepsPerCheck, &StatementBudget::onProgress, &m_budget);
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw sqliteError(db, {});
        if (!m_stmt)
            throw sqliteFailure(QStringLiteral("empty statement"));
        if (params.size() > sqlite3_bind_parameter_count(m_stmt))
            throw sqliteFailure(QStringLiteral("too many parameters"));
        for (int i = 0; i < params.size(); ++i)
            bindValue(db, m_stmt, i + 1, params[i]);
    }
    ~Statement() {
        sqlite3_finalize(m_stmt);
        if (m_bounded)
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        if (m_budget.exceeded)
            throw budgetError();
        throw sqliteError(m_db, {});
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_bounded;
    StatementBudget m_budget;
};

} // namespace

ConnectionManager& ConnectionManager::instance() {
    static ConnectionManager manager;
    return manager;
}

void ConnectionManager::addDefinition(const QString& name, const QString& driver, const QStringList& params) {
    if (driver.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0)
        throw sqliteFailure(QStringLiteral("Driver [%1] is not registered").arg(driver));
    std::lock_guard lock(m_mutex);
    m_defs[name] = params;
}

void ConnectionManager::clear() {
    std::lock_guard lock(m_mutex);
    m_defs.clear();
}

void ConnectionManager::close() {
    std::lock_guard lock(m_mutex);
    m_active = false;
}

void ConnectionManager::setActive(bool active) {
    std::lock_guard lock(m_mutex);
    m_active = active;
}

bool ConnectionManager::active() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

std::optional<QStringList> ConnectionManager::params(const QString& name) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_defs.find(name);
    if (it == m_defs.end())
        return std::nullopt;
    return it->second;
}

QString ConnectionManager::databaseFile(const QString& name) const {
    const auto p = params(name);
    if (!p)
        return {};
    for (const QString& line : *p)
        if (line.startsWith(QLatin1String("Database="), Qt::CaseInsensitive))
            return line.mid(9);
    return {};
}

SqliteConnection::~SqliteConnection() {
    close();
}

void SqliteConnection::setConnectionDefName(const QString& name) {
    close();
    m_defName = name;
}

void SqliteConnection::open() {
    if (m_db)
        return;
    auto& manager = ConnectionManager::instance();
    if (!manager.params(m_defName))
        throw sqliteFailure(QStringLiteral("Connection definition [%1] not found").arg(m_defName));
    if (!manager.active())
        throw sqliteFailure(QStringLiteral("Connection manager is not active"));
    const QString file = manager.databaseFile(m_defName);
    if (!QFileInfo(file).isFile())
        throw sqliteFailure(QStringLiteral("unable to open database file: %1").arg(file));
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const Error e = sqliteError(db, file);
        sqlite3_close(db);
        throw e;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    // SQLite reads nothing until the first statement: read the schema now so that a damaged file is noticed
    // when it is opened, not at the first statement that needs it.
    if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const Error e = sqliteError(db, file);
        sqlite3_close(db);
        throw e;
    }
    m_db = db;
}

void SqliteConnection::close() {
    if (!m_db)
        return;
    if (m_inTransaction)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inTransaction = false;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

sqlite3* SqliteConnection::handle() const {
    if (!m_db)
        throw sqliteFailure(QStringLiteral("Connection [%1] is not active").arg(m_defName));
    return m_db;
}

void SqliteConnection::startTransaction() {
    execSql(QStringLiteral("BEGIN"));
    m_inTransaction = true;
}

void SqliteConnection::commit() {
    if (!m_inTransaction)
        return;
    execSql(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

void SqliteConnection::rollback() {
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    execSql(QStringLiteral("ROLLBACK"));
}

int SqliteConnection::execSql(const QString& sql, const QVariantList& params) {
    Statement stmt(handle(), sql, params, m_localBounds);
    while (stmt.step()) {
    }
    return sqlite3_changes(m_db);
}

void SqliteQuery::open() {
    m_result.close();
    sqlite3* db = m_connection.handle();
    Statement stmt(db, m_sql, m_params, m_connection.localBounds());
    const int columns = sqlite3_column_count(stmt.get());
    if (columns == 0)
        throw sqliteFailure(QStringLiteral("the statement returns no result set"));
    std::vector<MemTable::Row> rows;
    std::vector<FieldDef> fields;
    bool typed = false;
    while (stmt.step()) {
        if (!typed) {
            for (int c = 0; c < columns; ++c)
                fields.push_back(
                    {QString::fromUtf8(sqlite3_column_name(stmt.get(), c)),
                     typeFromDeclared(sqlite3_column_decltype(stmt.get(), c), sqlite3_column_type(stmt.get(), c))});
            typed = true;
        }
        if (m_connection.localBounds() && rows.size() >= MaxLocalQueryRows)
            throw budgetError();
        MemTable::Row row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row[size_t(c)] = readValue(stmt.get(), c, fields[size_t(c)].type);
        rows.push_back(std::move(row));
    }
    if (!typed)
        for (int c = 0; c < columns; ++c)
            fields.push_back({QString::fromUtf8(sqlite3_column_name(stmt.get(), c)),
                              typeFromDeclared(sqlite3_column_decltype(stmt.get(), c), SQLITE_NULL)});
    m_result.open(std::move(fields), std::move(rows));
}

int SqliteQuery::execSql() {
    m_result.close();
    return m_connection.execSql(m_sql, m_params);
}

} // namespace qrx
