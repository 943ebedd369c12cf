#include "core/LocalDb.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/Startup.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"

#include <QDate>
#include <gtest/gtest.h>

using qrx::test::TestFolder;

namespace {

class LocalDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        Program.AppDir = folder.path();
        Pools.PoolConCfg = QStringLiteral("test_Pool_Clt_ConCfg_1.3");
        Pools.PoolGridCfg = QStringLiteral("test_Pool_Clt_GridCfg_1.3");
        Pools.PoolPrintCfg = QStringLiteral("test_Pool_Clt_PrintCfg_1.3");
        dm = std::make_unique<TClt_DM1>();
    }
    QString errorLog() const {
        const QByteArray b = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog")));
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }
    TestFolder folder;
    std::unique_ptr<TClt_DM1> dm;
};

} // namespace

TEST_F(LocalDbTest, StatementText) {
    EXPECT_EQ(
        LocalSelectText(QStringLiteral("printwaycfg a"), QStringLiteral("*"), QStringLiteral("actid asc"), QString()),
        QStringLiteral("select * from printwaycfg a where 1=1 order by actid asc"));
    EXPECT_EQ(LocalSelectText(QStringLiteral("t"), QStringLiteral("a,b"), QStringLiteral("a"), QStringLiteral("a>1")),
              QStringLiteral("select a,b from t where a>1 order by a"));
}

TEST_F(LocalDbTest, EmptyTableIsOpenWithNoRows) {
    qrx::MemTable target;
    OpenLocalQuery(target, QStringLiteral("srvcfg a"), QStringLiteral("*"), QStringLiteral("RecID asc"), QString());
    EXPECT_TRUE(target.active());
    EXPECT_EQ(target.recordCount(), 0);
    EXPECT_TRUE(target.hasField(QStringLiteral("srvcloudcode")));
    EXPECT_TRUE(errorLog().isEmpty());
}

TEST_F(LocalDbTest, BadConditionLogsTheStatementAndLeavesTheTargetClosed) {
    qrx::MemTable target;
    OpenLocalQuery(target, QStringLiteral("srvcfg a"), QStringLiteral("*"), QStringLiteral("RecID asc"), QString());
    ASSERT_TRUE(target.active());
    OpenLocalQuery(target, QStringLiteral("srvcfg a"), QStringLiteral("*"), QStringLiteral("RecID asc"),
                   QStringLiteral("nosuchcolumn=1"));
    EXPECT_FALSE(target.active());
    const QStringList lines = errorLog().split(QChar(0xFEFF), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("] [A_10000] [0_-1_0] ")));
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral("(select * from srvcfg a where nosuchcolumn=1 order by RecID asc)\r\n")))
        << lines[0].toStdString();
}

TEST_F(LocalDbTest, ColumnExistsSeesTheUpgradeColumn) {
    folder.sql(QStringLiteral("cltconcfg.db"), QStringLiteral("create table oldcfg (RecID integer, srvver numeric)"));
    qrx::SqliteConnection connection;
    connection.setConnectionDefName(Pools.PoolConCfg);
    connection.open();
    qrx::SqliteQuery query(connection);
    EXPECT_TRUE(ColumnExists(query, QStringLiteral("srvcfg"), QStringLiteral("srvcloudcode")));
    EXPECT_FALSE(ColumnExists(query, QStringLiteral("oldcfg"), QStringLiteral("srvcloudcode")));
    EXPECT_THROW(ColumnExists(query, QStringLiteral("missing"), QStringLiteral("x")), qrx::Error);
}

TEST_F(LocalDbTest, PooledDefinitionsCarryTheEightParameters) {
    const auto params = qrx::ConnectionManager::instance().params(Pools.PoolPrintCfg);
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, TClt_DM1::PooledConnectionParams(QStringLiteral("SQLite"),
                                                        folder.file(QStringLiteral("cltprintcfg.db"))));
    EXPECT_EQ(params->value(0), QStringLiteral("DriverID=SQLite"));
    EXPECT_EQ(params->value(7), QStringLiteral("OSAuthent=true"));
    EXPECT_TRUE(dm->Con_Print.connected());
}
