#pragma once

// The program state of these tests is the connection tests' (StartConnectionTestProgram).
#include "../core/ConnectionTestProgram.h"
#include "platform/Sqlite.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <functional>
#include <memory>

namespace qrx::test {

// The rows of a select on the folder's "cltconcfg.db" (through the pool of the test program).
inline qrx::MemTable SelectLocal(const QString& sql) {
    qrx::SqliteConnection connection;
    connection.setConnectionDefName(Pools.PoolConCfg);
    connection.open();
    qrx::SqliteQuery query(connection);
    query.setSql(sql);
    query.open();
    qrx::MemTable rows;
    rows.copyFrom(query.result());
    return rows;
}

// Runs the event loop until the condition holds; false after the limit.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = 15000) {
    for (int waited = 0; waited < limitMs; waited += 5) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        QTest::qWait(5);
    }
    return condition();
}

// The text of today's error log, "" when there is none.
inline QString ErrorLogText(const TestFolder& folder) {
    QFile file(folder.file(QStringLiteral("ErrorLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                           QStringLiteral(".txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

} // namespace qrx::test
