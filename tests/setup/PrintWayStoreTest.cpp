/*
 * Tests the print-channel store functions directly against the test program's local configuration
 * database, with no window involved. SaveChannelRecord takes a ChannelSaveInput and returns a
 * message text and a key; empty text means the record was saved. The add helper sets saveAction 0
 * and the change helper sets 2. Keys come from the "printwaycfg" row of xt_tablekey: with no row
 * the first key is 1, and each add takes counter+1 in the same transaction as its insert. The
 * tests also cover DeleteChannelRow, the list select text, loading that select into a MemTable,
 * and QuoteSqlText.
 */
#include "setup/PrintWayStore.h"
#include "PrintWayTestProgram.h"
#include "platform/Sqlite.h"

#include <gtest/gtest.h>

using qrx::test::TestFolder;

namespace {

class PrintWayStoreTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder, so the counter row is missing at the start.
    void SetUp() override { dm = StartConnectionTestProgram(folder); }

    static qrx::MemTable select(const QString& sql) { return qrx::test::SelectLocal(sql); }
    // The counter of "printwaycfg", -1 when it has no row.
    int counter() const {
        const qrx::MemTable t = select(QStringLiteral("select maxkey from xt_tablekey where tablename='printwaycfg'"));
        // -1 tells "no counter row" apart from a counter of 0.
        return t.isEmpty() ? -1 : t.asInteger(QStringLiteral("maxkey"));
    }
    int rows() const {
        return select(QStringLiteral("select count(*) as n from printwaycfg")).asInteger(QStringLiteral("n"));
    }
    static ChannelSaveInput add(int actId, const QString& actName, qint64 channelId, const QString& channelName) {
        ChannelSaveInput in;
        in.saveAction = 0;
        in.actId = actId;
        in.actName = actName;
        in.channelId = channelId;
        in.channelName = channelName;
        return in;
    }
    // The channel name is derived from the id, so the last check expects "通道3". `stored` is the
    // channel the row held when the edit began.
    static ChannelSaveInput change(int cfgId, int actId, qint64 channelId, std::optional<qint64> stored) {
        ChannelSaveInput in;
        in.saveAction = 2;
        in.actId = actId;
        in.printWayCfgId = cfgId;
        in.channelId = channelId;
        in.channelName = QStringLiteral("通道") + QString::number(channelId);
        in.storedChannelId = stored;
        return in;
    }

    TestFolder folder;
    std::unique_ptr<TClt_DM1> dm;
};

} // namespace

TEST_F(PrintWayStoreTest, AddsTakeKeysFromTheCounterStartingAtOne) {
    // The first add creates the counter row at 1 and uses 1 as its key; the second raises it to 2.
    ASSERT_EQ(counter(), -1);
    const ChannelSaveResult first =
        SaveChannelRecord(add(1, QStringLiteral("演示账套一"), 1, QStringLiteral("前台打印")));
    EXPECT_EQ(first.text, QString());
    EXPECT_EQ(first.key, 1);
    EXPECT_EQ(counter(), 1);
    const ChannelSaveResult second =
        SaveChannelRecord(add(1, QStringLiteral("演示账套一"), 2, QStringLiteral("仓库打印")));
    EXPECT_EQ(second.key, 2);
    EXPECT_EQ(counter(), 2);

    const qrx::MemTable row = select(QStringLiteral("select * from printwaycfg where printwaycfgid=2"));
    EXPECT_EQ(row.asInteger(QStringLiteral("actid")), 1);
    EXPECT_EQ(row.asString(QStringLiteral("actname")), QStringLiteral("演示账套一"));
    EXPECT_EQ(row.asInteger(QStringLiteral("printwayid")), 2);
    EXPECT_EQ(row.asString(QStringLiteral("printwayname")), QStringLiteral("仓库打印"));
}

TEST_F(PrintWayStoreTest, AddingAChannelTheAccountSetHasWritesNothing) {
    ASSERT_TRUE(SaveChannelRecord(add(1, QStringLiteral("A"), 7, QStringLiteral("X"))).text.isEmpty());
    // A channel the account set already has is refused before any key is taken: key 0, counter
    // still 1, one row.
    const ChannelSaveResult again = SaveChannelRecord(add(1, QStringLiteral("A"), 7, QStringLiteral("X")));
    EXPECT_EQ(again.text, QStringLiteral("打印通道重复！"));
    EXPECT_EQ(again.key, 0);
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(rows(), 1);
    // Another account set may bind the same channel.
    EXPECT_TRUE(SaveChannelRecord(add(2, QStringLiteral("B"), 7, QStringLiteral("X"))).text.isEmpty());
}

TEST_F(PrintWayStoreTest, AFailedInsertLeavesTheCounterAsItWas) {
    // The counter is behind the table: the key it gives out is taken.
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral("insert into printwaycfg(printwaycfgid,actid,actname,printwayid,printwayname)"
                              "values(1,9,'x',9,'x')"));
    // The counter row is missing, so the add takes key 1, which is already used. The insert fails,
    // and the rollback also drops the new counter row, so it reads -1 again while the result still
    // reports key 1.
    const ChannelSaveResult r = SaveChannelRecord(add(1, QStringLiteral("A"), 1, QStringLiteral("X")));
    EXPECT_EQ(r.text, QStringLiteral("保存失败！"));
    EXPECT_EQ(r.key, 1); // given out, then rolled back with the insert
    EXPECT_EQ(counter(), -1);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(qrx::test::ErrorLogText(folder).contains(QStringLiteral("[A_10001] [0_-1_0] ")));
}

TEST_F(PrintWayStoreTest, NamesWithQuotesAreStoredIntact) {
    const QString account = QStringLiteral("O'Neil's 账套");
    const QString channel = QStringLiteral("前台'); delete from printwaycfg; --");
    // The names contain quotes and statement text, and both must come back unchanged.
    ASSERT_TRUE(SaveChannelRecord(add(3, account, 5, channel)).text.isEmpty());
    const qrx::MemTable row = select(QStringLiteral("select * from printwaycfg"));
    ASSERT_EQ(row.recordCount(), 1);
    EXPECT_EQ(row.asString(QStringLiteral("actname")), account);
    EXPECT_EQ(row.asString(QStringLiteral("printwayname")), channel);
}

TEST_F(PrintWayStoreTest, ChangesOfABinding) {
    ASSERT_TRUE(SaveChannelRecord(add(1, QStringLiteral("A"), 1, QStringLiteral("通道1"))).text.isEmpty());
    ASSERT_TRUE(SaveChannelRecord(add(1, QStringLiteral("A"), 2, QStringLiteral("通道2"))).text.isEmpty());
    const struct {
        const char* what;
        ChannelSaveInput input;
        const char* result;
        int channelOfRow1;
    } cases[] = {
        {"same channel as stored: nothing to do", change(1, 1, 1, 1), "no", 1},
        {"row gone", change(42, 1, 3, 1), "保存失败！该资料不存在！", 1},
        {"account set has the channel already", change(1, 1, 2, 1), "保存失败！该资料已存在！", 1},
        {"new channel", change(1, 1, 3, 1), "", 3},
    };
    // The cases share row 1 and run in order. An unchanged channel returns "no". Key 42 does not
    // exist. Channel 2 is already bound to account set 1. Only channel 3 updates both printwayid
    // and printwayname, and actname is left as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SaveChannelRecord(c.input).text, QString::fromUtf8(c.result));
        const qrx::MemTable row = select(QStringLiteral("select * from printwaycfg where printwaycfgid=1"));
        EXPECT_EQ(row.asInteger(QStringLiteral("printwayid")), c.channelOfRow1);
        EXPECT_EQ(row.asString(QStringLiteral("actname")), QStringLiteral("A"));
    }
    EXPECT_EQ(select(QStringLiteral("select printwayname from printwaycfg where printwaycfgid=1"))
                  .asString(QStringLiteral("printwayname")),
              QStringLiteral("通道3"));
}

TEST_F(PrintWayStoreTest, AnUnchangedChannelNeedsNoDatabase) {
    // With an unknown pool every database access fails. Channel 4 against stored 4 still returns
    // "no" and logs nothing, so that path never opens the database, while 5 against 4 fails with
    // A_10002.
    Pools.PoolConCfg = QStringLiteral("no_such_pool");
    EXPECT_EQ(SaveChannelRecord(change(1, 1, 4, 4)).text, QStringLiteral("no"));
    EXPECT_EQ(qrx::test::ErrorLogText(folder), QString());
    EXPECT_EQ(SaveChannelRecord(change(1, 1, 5, 4)).text, QStringLiteral("保存失败！"));
    EXPECT_TRUE(qrx::test::ErrorLogText(folder).contains(QStringLiteral("[A_10002] [0_-1_0] ")));
}

TEST_F(PrintWayStoreTest, DeletingOneBindingInItsOwnTransaction) {
    for (int channel : {1, 2})
        ASSERT_TRUE(SaveChannelRecord(add(1, QStringLiteral("A"), channel, QStringLiteral("c"))).text.isEmpty());
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral("create trigger keep2 before delete on printwaycfg when old.printwaycfgid=2 "
                              "begin select raise(abort, 'row 2 is kept'); end"));
    // Each delete commits or fails on its own: key 1 goes, the trigger keeps key 2, and the log
    // holds the code and the trigger's own message.
    EXPECT_EQ(DeleteChannelRow(1), QString());
    EXPECT_EQ(DeleteChannelRow(2), QStringLiteral("删除失败！"));
    EXPECT_EQ(rows(), 1);
    const QString log = qrx::test::ErrorLogText(folder);
    EXPECT_TRUE(log.contains(QStringLiteral("[A_10003] [0_-1_0] "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("row 2 is kept")));
}

TEST_F(PrintWayStoreTest, ListSelects) {
    const struct {
        const char* condition;
        std::optional<int> actId;
        const char* sql;
    } cases[] = {
        {"", std::nullopt, "select * from printwaycfg a where 1=1 order by actid asc,printwayid asc"},
        {"1=1", std::nullopt, "select * from printwaycfg a where 1=1 order by actid asc,printwayid asc"},
        {"", 7, "select * from printwaycfg a where 1=1 and a.actid=7 order by actid asc,printwayid asc"},
    };
    // An empty condition and "1=1" give the same select; an actId appends "and a.actid=N". The
    // order by actid and printwayid never changes.
    for (const auto& c : cases)
        EXPECT_EQ(ChannelListSelectText(QString::fromUtf8(c.condition), c.actId), QString::fromUtf8(c.sql));

    qrx::MemTable target;
    // A bad condition leaves the target inactive and logs the full select text in parentheses.
    LoadChannelListInto(target, QStringLiteral("no_such_column=1"), std::nullopt);
    EXPECT_FALSE(target.active());
    EXPECT_TRUE(qrx::test::ErrorLogText(folder).contains(
        QStringLiteral("(select * from printwaycfg a where no_such_column=1 order by actid asc,printwayid asc)")));

    // A valid select with no match is active with zero records, which tells an empty result apart
    // from a failed load.
    LoadChannelListInto(target, QString(), 1);
    EXPECT_TRUE(target.active());
    EXPECT_EQ(target.recordCount(), 0);
}

TEST(QuoteSqlText, DoublesEveryQuote) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"abc", "abc"}, {"'", "''"}, {"a'b''c", "a''b''''c"}};
    // Every single quote is doubled: "a'b''c" holds three quotes and comes out with six.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(QuoteSqlText(QString::fromUtf8(in)), QString::fromUtf8(out));
}
