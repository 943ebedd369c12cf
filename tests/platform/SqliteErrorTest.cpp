#include "TestFolder.h"
#include "platform/Error.h"
#include "platform/Sqlite.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using qrx::ConnectionManager;
using qrx::SqliteConnection;
using qrx::SqliteQuery;

// Every failure of the local database layer names SQLite, the library that failed, and says what went wrong.
class SqliteErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& manager = ConnectionManager::instance();
        m_wasActive = manager.active();
        manager.addDefinition(kDefinition, QStringLiteral("SQLite"),
                              {QStringLiteral("Database=") + folder.file(QStringLiteral("cltconcfg.db"))});
        manager.addDefinition(kMissingFile, QStringLiteral("SQLite"),
                              {QStringLiteral("Database=") + folder.file(QStringLiteral("none.db"))});
        manager.setActive(true);
    }
    void TearDown() override { ConnectionManager::instance().setActive(m_wasActive); }

    static inline const QString kDefinition = QStringLiteral("SqliteErrorTest_conf");
    static inline const QString kMissingFile = QStringLiteral("SqliteErrorTest_missing");
    qrx::test::TestFolder folder;
    bool m_wasActive = false;
};

QString failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const qrx::Error& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

void openOn(const QString& definition) {
    SqliteConnection connection;
    connection.setConnectionDefName(definition);
    connection.open();
}

void runOn(const QString& definition, const QString& sql, const QVariantList& params = {}) {
    SqliteConnection connection;
    connection.setConnectionDefName(definition);
    connection.open();
    connection.execSql(sql, params);
}

TEST_F(SqliteErrorTest, FailuresNameSqliteAndSayWhatWentWrong) {
    const struct {
        const char* name;
        std::function<void()> step;
        const char* says;
    } cases[] = {
        {"unknown driver",
         [] { ConnectionManager::instance().addDefinition(QStringLiteral("x"), QStringLiteral("MSAcc"), {}); },
         "Driver [MSAcc] is not registered"},
        {"unknown definition", [] { openOn(QStringLiteral("SqliteErrorTest_unknown")); },
         "Connection definition [SqliteErrorTest_unknown] not found"},
        {"missing file", [] { openOn(kMissingFile); }, "unable to open database file: "},
        {"closed connection",
         [] {
             SqliteConnection connection;
             connection.setConnectionDefName(kDefinition);
             connection.execSql(QStringLiteral("select 1"));
         },
         "Connection [SqliteErrorTest_conf] is not active"},
        {"bad statement", [] { runOn(kDefinition, QStringLiteral("select nosuchcolumn from srvcfg")); },
         "no such column: nosuchcolumn"},
        {"empty statement", [] { runOn(kDefinition, QStringLiteral("  ")); }, "empty statement"},
        {"too many parameters", [] { runOn(kDefinition, QStringLiteral("select 1"), {1}); }, "too many parameters"},
        {"no result set",
         [] {
             SqliteConnection connection;
             connection.setConnectionDefName(kDefinition);
             connection.open();
             SqliteQuery query(connection);
             query.setSql(QStringLiteral("delete from srvcfg where 1=0"));
             query.open();
         },
         "the statement returns no result set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = failureOf(c.step);
        EXPECT_TRUE(message.startsWith(QStringLiteral("[SQLite] "))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("FireDAC"))) << message.toStdString();
    }
}

TEST_F(SqliteErrorTest, AnInactiveManagerIsReportedAsSqlite) {
    ConnectionManager::instance().setActive(false);
    const QString message = failureOf([] { openOn(kDefinition); });
    EXPECT_EQ(message, QStringLiteral("[SQLite] Connection manager is not active"));
}

} // namespace
