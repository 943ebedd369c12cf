#include "platform/Shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The program started after the exit notes whether the process that asked for it still runs (a zombie, or one being
// reaped, has ended). Its status is read once: it may go between two reads.
QString writeRecorder(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("updater"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(
        QStringLiteral(
            "#!/bin/sh\n"
            "pid=$(cat '%1/pid')\n"
            "state=ended\n"
            "case \"$(cat /proc/$pid/stat 2>/dev/null)\" in ''|*') Z '*|*') X '*) ;; *) state=running ;; esac\n"
            "echo $state >> '%1/record'\n")
            .arg(dir.path())
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(ShellTest, ProgramStartsOnlyAfterThisProcessEndedWhicheverWayItEnds) {
    for (const int ending : {0, 1, 2}) {
        SCOPED_TRACE(ending);
        QTemporaryDir dir;
        const QString recorder = writeRecorder(dir);
        ASSERT_FALSE(recorder.isEmpty());
        // The ending process: it names itself, asks for the program, lingers a moment and ends.
        const auto run = [&](auto end) {
            QFile pid(dir.filePath(QStringLiteral("pid")));
            if (!pid.open(QIODevice::WriteOnly) || pid.write(QByteArray::number(qint64(::getpid()))) <= 0)
                std::_Exit(9);
            pid.close();
            if (!qrx::Shell::startAfterExit(recorder))
                std::_Exit(9);
            ::usleep(300'000);
            end();
        };
        switch (ending) {
        case 0:
            EXPECT_EXIT(run([] { std::exit(0); }), testing::ExitedWithCode(0), "");
            break;
        case 1: // a service loop that never answered its stop
            EXPECT_EXIT(run([] { std::quick_exit(3); }), testing::ExitedWithCode(3), "");
            break;
        case 2:
            EXPECT_EXIT(run([] { ::raise(SIGKILL); }), testing::KilledBySignal(SIGKILL), "");
            break;
        }
        // The recorder's line is whole once it ends in a line feed.
        QByteArray recorded;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QFile record(dir.filePath(QStringLiteral("record")));
                recorded = record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
                return recorded.endsWith('\n');
            },
            10000))
            << "the program was not started";
        EXPECT_EQ(recorded, QByteArray("ended\n"));
    }
}
