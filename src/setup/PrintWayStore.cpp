#include "setup/PrintWayStore.h"

#include "core/AppState.h"
#include "core/LocalDb.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"
#include "platform/Sqlite.h"

namespace {

const QString TableName = QStringLiteral("printwaycfg");

// A connection on the channel database; whatever is left in a transaction is rolled back when it goes.
struct ChannelConnection {
    qrx::SqliteConnection connection;
    ChannelConnection() = default;
    ~ChannelConnection() {
        try {
            connection.rollback();
        } catch (...) {
            // closing rolls back as well
        }
    }
    void open() {
        connection.close();
        connection.setConnectionDefName(Pools.PoolConCfg);
        connection.open();
    }
};

int countRows(qrx::SqliteConnection& connection, const QString& where, const QVariantList& params) {
    qrx::SqliteQuery query(connection);
    query.setSql(QStringLiteral("select count(printwaycfgid) as iCnt from printwaycfg where ") + where);
    query.setParams(params);
    query.open();
    return query.result().asInteger(QStringLiteral("iCnt"));
}

} // namespace

QString QuoteSqlText(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return quoted;
}

namespace {

QString channelListCondition(const QString& listCondition, std::optional<int> actId) {
    QString condition = listCondition.isEmpty() ? QStringLiteral("1=1") : listCondition;
    if (actId)
        condition += QStringLiteral(" and a.actid=") + QString::number(*actId);
    return condition;
}

const QString ChannelListSort = QStringLiteral("actid asc,printwayid asc");

} // namespace

QString ChannelListSelectText(const QString& listCondition, std::optional<int> actId) {
    return LocalSelectText(QStringLiteral("printwaycfg a"), QStringLiteral("*"), ChannelListSort,
                           channelListCondition(listCondition, actId));
}

void LoadChannelListInto(qrx::MemTable& target, const QString& listCondition, std::optional<int> actId) {
    OpenLocalQuery(target, QStringLiteral("printwaycfg a"), QStringLiteral("*"), ChannelListSort,
                   channelListCondition(listCondition, actId));
}

QString DeleteChannelRow(qint64 printWayCfgId) {
    try {
        ChannelConnection c;
        c.open();
        c.connection.startTransaction();
        c.connection.execSql(QStringLiteral("delete from printwaycfg where printwaycfgid=?"), {printWayCfgId});
        c.connection.commit();
        return {};
    } catch (...) {
        WriteErrorLog(-1, 0, QStringLiteral("A_10003"), qrx::exceptionMessage(std::current_exception()));
        return QStringLiteral("删除失败！");
    }
}

int AllocateTableKey(qrx::SqliteConnection& connection, const QString& tableName) {
    // Raising the counter first takes the write lock before the counter is read, so two saves at the same
    // moment cannot be given the same key.
    const int changed =
        connection.execSql(QStringLiteral("update xt_tablekey set maxkey=maxkey+1 where tablename=?"), {tableName});
    if (changed == 0) {
        connection.execSql(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,1)"), {tableName});
        return 1;
    }
    qrx::SqliteQuery query(connection);
    query.setSql(QStringLiteral("select maxkey from xt_tablekey where tablename=?"));
    query.setParams({tableName});
    query.open();
    return query.result().asInteger(QStringLiteral("maxkey"));
}

ChannelSaveResult SaveChannelRecord(const ChannelSaveInput& input) {
    ChannelSaveResult result;
    if (input.saveAction < 2) {
        try {
            ChannelConnection c;
            c.open();
            if (countRows(c.connection, QStringLiteral("actid=? and printwayid=?"), {input.actId, input.channelId}) >=
                1) {
                result.text = QStringLiteral("打印通道") + QStringLiteral("重复！");
                return result;
            }
            c.connection.startTransaction();
            result.key = AllocateTableKey(c.connection, TableName);
            c.connection.execSql(QStringLiteral("insert into printwaycfg(actid,actname,printwayid,printwayname,"
                                                "printwaycfgid)values(?,?,?,?,?)"),
                                 {input.actId, input.actName, input.channelId, input.channelName, result.key});
            c.connection.commit();
        } catch (...) {
            result.text = QStringLiteral("保存失败！");
            WriteErrorLog(-1, 0, QStringLiteral("A_10001"), qrx::exceptionMessage(std::current_exception()));
        }
        return result;
    }

    if (input.storedChannelId && *input.storedChannelId == input.channelId) {
        result.text = QStringLiteral("no");
        return result;
    }
    try {
        ChannelConnection c;
        c.open();
        if (countRows(c.connection, QStringLiteral("printwaycfgid=?"), {input.printWayCfgId}) == 0) {
            result.text = QStringLiteral("保存失败！该资料不存在！");
            return result;
        }
        if (countRows(c.connection, QStringLiteral("actid=? and printwayid=?"), {input.actId, input.channelId}) >= 1) {
            result.text = QStringLiteral("保存失败！该资料已存在！");
            return result;
        }
        c.connection.startTransaction();
        c.connection.execSql(QStringLiteral("update printwaycfg set printwayid=?,printwayname=? where printwaycfgid=?"),
                             {input.channelId, input.channelName, input.printWayCfgId});
        c.connection.commit();
    } catch (...) {
        result.text = QStringLiteral("保存失败！");
        WriteErrorLog(-1, 0, QStringLiteral("A_10002"), qrx::exceptionMessage(std::current_exception()));
    }
    return result;
}
