#pragma once

#include "platform/MemTable.h"

#include <QString>
#include <optional>

namespace qrx {
class SqliteConnection;
}

// The print-channel bindings in the local table "printwaycfg" of "cltconcfg.db": loading the list, deleting a
// binding, adding and changing one. Each operation opens its own connection on PoolConCfg; every write runs in
// one transaction that is rolled back on failure. Values go into the statements as bound parameters.

// The text with every "'" doubled, for a text that has to stand inside an SQL literal.
QString QuoteSqlText(const QString& text);

// The list's select: every binding under the condition, or only the account set's when actId is given.
QString ChannelListSelectText(const QString& listCondition, std::optional<int> actId);
// Loads the list into target. A failure is written to the error log ("A_10000", the message and the statement)
// and leaves target closed.
void LoadChannelListInto(qrx::MemTable& target, const QString& listCondition, std::optional<int> actId);

// Deletes one binding: empty on success, "删除失败！" on failure (written to the error log as "A_10003").
QString DeleteChannelRow(qint64 printWayCfgId);

// Gives out the next key of a table from "xt_tablekey" (a missing counter row starts at 1). Runs inside the
// caller's transaction.
int AllocateTableKey(qrx::SqliteConnection& connection, const QString& tableName);

// What a save of the channel editor works with, read from the dialog on the user-interface thread.
struct ChannelSaveInput {
    int saveAction = 0; // 0 and 1 add a binding, 2 and above change one
    int actId = 0;
    QString actName;
    int printWayCfgId = 0;
    qint64 channelId = 0;
    QString channelName;
    std::optional<qint64> storedChannelId; // "printwayid" of the row being changed, when the editor holds it
};

struct ChannelSaveResult {
    QString text; // empty: saved; "no": a change to the channel the row already has; else the failure to show
    int key = 0;  // the key given out by an add (0 when none was)
};

// Adds or changes one binding. The key of an add comes from "xt_tablekey" in the same transaction as the insert.
ChannelSaveResult SaveChannelRecord(const ChannelSaveInput& input);
