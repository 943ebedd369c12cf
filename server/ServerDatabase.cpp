#include "ServerDatabase.h"

#include "StatementLanes.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

// The demo script is a resource of this static library, so it must be registered by hand.
static void initServerResources() {
    Q_INIT_RESOURCE(qrxsrv);
}

namespace qrxsrv {

namespace {

const QString kPictureField = QStringLiteral("图片");

void createDemoDatabase(const QString& path) {
    initServerResources();
    QByteArray sql = "BEGIN;\n";
    for (const char* name : {":/qrxsrv/cltprintcfg.sql", ":/qrxsrv/DemoData.sql"}) {
        QFile script(QString::fromLatin1(name));
        if (!script.open(QIODevice::ReadOnly))
            throw qrx::Error(QStringLiteral("script missing: ") + script.fileName());
        sql += script.readAll() + "\n";
    }
    sql += "COMMIT;";
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
    const QString detail = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path); // no half-made database is left for the next start
        throw qrx::Error(QStringLiteral("cannot create %1: %2").arg(path, detail));
    }
}

// The client fills the picture column, so it is a blob column even while every value is null.
qrx::MemTable withPictureBlob(const qrx::MemTable& table) {
    std::vector<qrx::FieldDef> fields = table.fields();
    for (qrx::FieldDef& f : fields)
        if (f.name == kPictureField)
            f.type = qrx::FieldType::Blob;
    qrx::MemTable result(table.name());
    result.open(std::move(fields), table.rows().toRows());
    return result;
}

} // namespace

ServerDatabase::ServerDatabase(const QString& path) : m_definition(QStringLiteral("QrxSrv:") + path) {
    if (!QFileInfo::exists(path))
        createDemoDatabase(path);
    auto& manager = qrx::ConnectionManager::instance();
    manager.addDefinition(m_definition, QStringLiteral("SQLite"), {QStringLiteral("Database=") + path});
    manager.setActive(true);
    m_writer.setConnectionDefName(m_definition);
    m_writer.open();
    // Readers and the writer do not wait for each other, so a long client statement never holds up the server's own.
    m_writer.execSql(QStringLiteral("PRAGMA journal_mode = WAL"));
    m_lanes = std::make_unique<StatementLanes>(m_definition);
}

ServerDatabase::~ServerDatabase() = default;

qrx::MemTable ServerDatabase::select(const QString& sql, const QVariantList& params) {
    qrx::SqliteQuery query(m_writer);
    query.setSql(sql);
    query.setParams(params);
    query.open();
    return query.result();
}

qrx::MemTable ServerDatabase::packQuery(const PackStatement& statement, qint64 accountId) {
    // Not under the lock: the lanes have connections of their own, and readers never wait for the writer.
    return m_lanes->select(statement, accountId);
}

qrx::MemTable ServerDatabase::styleList() {
    std::lock_guard lock(m_mutex);
    return select(QStringLiteral("SELECT * FROM printcfg ORDER BY RecID"), {});
}

qrx::MemTable ServerDatabase::printData(qint64 billId, qint64 accountId, int index) {
    std::lock_guard lock(m_mutex);
    if (index == 0)
        return withPictureBlob(select(
            QStringLiteral("SELECT b.billcode AS 单据编号, b.billtype AS 单据类型, b.billdate AS 单据日期, "
                           "b.customer AS 客户名称, b.handler AS 经办人, b.department AS 部门, b.remark AS 备注, "
                           "(SELECT TOTAL(l.qty) FROM pr_billline l WHERE l.billid = b.billid) AS 合计数量, "
                           "(SELECT ROUND(TOTAL(l.qty * l.price), 2) FROM pr_billline l WHERE l.billid = b.billid) "
                           "AS 合计金额, b.logo AS 文件名称, NULL AS 图片 "
                           "FROM pr_bill b WHERE b.billid = ?1 AND (?1 = 0 OR b.accountsetid = ?2)"),
            {billId, accountId}));
    if (index == 1)
        return withPictureBlob(
            select(QStringLiteral("SELECT l.lineno AS 行号, l.goodsname AS 商品名称, l.spec AS 规格, l.unit AS 单位, "
                                  "l.qty AS 数量, l.price AS 单价, ROUND(l.qty * l.price, 2) AS 金额, "
                                  "l.filename AS 文件名称, NULL AS 图片 "
                                  "FROM pr_billline l JOIN pr_bill b ON b.billid = l.billid "
                                  "WHERE l.billid = ?1 AND (?1 = 0 OR b.accountsetid = ?2) ORDER BY l.lineno"),
                   {billId, accountId}));
    return {};
}

bool ServerDatabase::markPrinted(qint64 billId, qint64 accountId, qint64 operatorId) {
    std::lock_guard lock(m_mutex);
    return m_writer.execSql(
               QStringLiteral("UPDATE pr_bill SET printed = 1, printedby = ?3, reportcount = reportcount + 1, "
                              "printedat = COALESCE(printedat, datetime('now', 'localtime')) "
                              "WHERE billid = ?1 AND billid > 0 AND accountsetid = ?2"),
               {billId, accountId, operatorId}) > 0;
}

std::vector<std::pair<QString, qint64>> ServerDatabase::accounts() {
    std::lock_guard lock(m_mutex);
    qrx::MemTable table =
        select(QStringLiteral("SELECT name, accountsetid FROM account_set ORDER BY accountsetid"), {});
    std::vector<std::pair<QString, qint64>> result;
    for (table.first(); !table.eof(); table.next())
        result.emplace_back(table.asString(QStringLiteral("name")), table.asLargeInt(QStringLiteral("accountsetid")));
    return result;
}

qrx::MemTable ServerDatabase::accountValidity(qint64 accountId) {
    std::lock_guard lock(m_mutex);
    return select(QStringLiteral("SELECT accountsetid, name AS accountname, startdate, enddate FROM account_set "
                                 "WHERE accountsetid = ?1"),
                  {accountId});
}

QString ServerDatabase::wanIp(const QString& accountName) {
    std::lock_guard lock(m_mutex);
    qrx::MemTable table = select(QStringLiteral("SELECT ip FROM wan_account WHERE accountname = ?1"), {accountName});
    return table.isEmpty() ? QString() : table.asString(QStringLiteral("ip"));
}

qint64 ServerDatabase::enqueue(const BillDraft& bill) {
    std::lock_guard lock(m_mutex);
    m_writer.startTransaction();
    try {
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        m_writer.execSql(
            QStringLiteral(
                "INSERT INTO pr_bill (accountsetid, printwayid, opid, printcnt, styleid, billtype, billcode, "
                "billdate, customer, handler, department, logo, startdate, enddate, condition1) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, datetime('now', 'localtime'), ?8, '演示经办人', "
                "'演示部门', 'logo.png', ?9, ?9, ?10)"),
            {bill.accountId, bill.channelId, bill.operatorId, bill.copies, bill.styleId, bill.billType, bill.billCode,
             bill.customer, today, bill.condition1});
        const qint64 id = sqlite3_last_insert_rowid(m_writer.handle());
        int lineNo = 0;
        for (const BillDraft::Line& line : bill.lines)
            m_writer.execSql(
                QStringLiteral("INSERT INTO pr_billline (billid, lineno, goodsname, spec, unit, qty, price, "
                               "filename) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
                {id, ++lineNo, line.goodsName, line.spec, line.unit, line.qty, line.price, line.fileName});
        m_writer.commit();
        return id;
    } catch (...) {
        m_writer.rollback();
        throw;
    }
}

qrx::MemTable ServerDatabase::bills(bool printed) {
    std::lock_guard lock(m_mutex);
    return select(
        QStringLiteral("SELECT billid, accountsetid, printwayid, styleid, billcode, printcnt, printedat, "
                       "printedby, reportcount FROM pr_bill WHERE billid > 0 AND printed = ?1 ORDER BY billid"),
        {printed ? 1 : 0});
}

void ServerDatabase::setAccountSetting(qint64 accountId, const QString& key, const QString& value) {
    std::lock_guard lock(m_mutex);
    const int changed = m_writer.execSql(QStringLiteral("UPDATE xt_accountset SET cfgvalues = ?3 "
                                                        "WHERE accountsetid = ?1 AND typeflag = 0 AND cfgkey = ?2"),
                                         {accountId, key, value});
    if (changed == 0)
        m_writer.execSql(QStringLiteral("INSERT INTO xt_accountset (accountsetid, typeflag, cfgkey, cfgvalues) "
                                        "VALUES (?1, 0, ?2, ?3)"),
                         {accountId, key, value});
}

void ServerDatabase::upsertStyle(const QVariantMap& values) {
    const QVariant id = values.value(QStringLiteral("RecID"));
    bool ok = false;
    const qint64 recId = id.toLongLong(&ok);
    if (!ok || recId <= 0)
        throw qrx::Error(QStringLiteral("RecID is required"));
    std::lock_guard lock(m_mutex);
    // Column names go into the statement, so only the table's own names, as the schema spells them, are used.
    const qrx::MemTable columns = select(QStringLiteral("SELECT * FROM printcfg LIMIT 0"), {});
    std::vector<std::pair<QString, QVariant>> assignments;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int field = columns.fieldIndex(it.key());
        if (field < 0)
            throw qrx::Error(QStringLiteral("unknown style column: ") + it.key());
        const QString& name = columns.fields()[size_t(field)].name;
        if (name != QLatin1String("RecID"))
            assignments.emplace_back(name, it.value());
    }
    m_writer.startTransaction();
    try {
        m_writer.execSql(QStringLiteral("INSERT INTO printcfg (RecID, postdatetime) VALUES (?1, ?2) "
                                        "ON CONFLICT(RecID) DO UPDATE SET postdatetime = ?2"),
                         {recId, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
        for (const auto& [name, value] : assignments)
            m_writer.execSql(QStringLiteral("UPDATE printcfg SET ") + name + QStringLiteral(" = ?2 WHERE RecID = ?1"),
                             {recId, value});
        m_writer.commit();
    } catch (...) {
        m_writer.rollback();
        throw;
    }
}

} // namespace qrxsrv
