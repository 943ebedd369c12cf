#include "core/shared/ErrorLog.h"
#include "TestFolder.h"
#include "core/AppState.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using qrx::test::TestFolder;

namespace {

QString todayLog() {
    return qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog"));
}

QByteArray utf16(const QString& s) {
    QByteArray b;
    for (const QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// The time stamp differs per run: compare every byte after it.
QByteArray withoutTime(QByteArray line) {
    return line.remove(4, 2 * 19);
}

} // namespace

TEST(ErrorLog, TwoLinesEachPrecededByTheByteOrderMark) {
    TestFolder folder;
    Program.AppDir = folder.path();
    WriteErrorLog(-1, 0, QStringLiteral("A_10000"), QStringLiteral("no such table: x(select * from x)"));
    WriteErrorLog(QStringLiteral("geturlinfo_10002"), QStringLiteral("100% 失败\r\n第二行"));
    const QByteArray bytes = folder.read(todayLog());
    const QByteArray first = "\xFF\xFE" + utf16(QStringLiteral("[2026-01-01 00:00:00] [A_10000] [0_-1_0] no such "
                                                               "table: x(select * from x)\r\n"));
    const QByteArray second =
        "\xFF\xFE" +
        utf16(QStringLiteral("[2026-01-01 00:00:00] [geturlinfo_10002] [0_-1_-1] 100% 失败\\r\\n第二行\r\n"));
    ASSERT_EQ(bytes.size(), first.size() + second.size());
    EXPECT_EQ(withoutTime(bytes.left(first.size())), withoutTime(first));
    EXPECT_EQ(withoutTime(bytes.mid(first.size())), withoutTime(second));
    const QString stamp = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 4), 19);
    EXPECT_TRUE(QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid()) << stamp.toStdString();
}

TEST(ErrorLog, EntriesFromManyThreadsAreAllWholeLines) {
    TestFolder folder;
    Program.AppDir = folder.path();
    constexpr int threads = 8, perThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                WriteErrorLog(t, i, QStringLiteral("n_pc_common_10003"), QStringLiteral("线程 %1 条 %2").arg(t).arg(i));
        });
    for (auto& w : workers)
        w.join();
    const QByteArray bytes = folder.read(todayLog());
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    const QStringList lines = text.split(QChar(0xFEFF), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threads * perThread);
    for (const QString& line : lines)
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[[-0-9: ]{19}\] \[n_pc_common_10003\] \[0_(\d)_(\d+)\] )"
                                                      R"(线程 \1 条 \2\r\n$)"))
                        .match(line)
                        .hasMatch())
            << line.toStdString();
}

TEST(ErrorLog, UnwritableFolderLosesTheEntryQuietly) {
    TestFolder folder;
    Program.AppDir = folder.path();
    folder.write(QStringLiteral("ErrorLog"), "a file where the folder should be");
    WriteErrorLog(QStringLiteral("x"), QStringLiteral("y")); // must not raise
    EXPECT_EQ(folder.read(QStringLiteral("ErrorLog")), QByteArray("a file where the folder should be"));
}

// Text from the server (a template name, a bill number) must neither split an entry nor forge one.
TEST(ErrorLog, ControlCharactersAreEscapedSoEveryEntryStaysOneLine) {
    const struct {
        QString message;
        QString written;
    } cases[] = {
        {QStringLiteral("a.fr3\n[2026-01-01 00:00:00] [A_10000] [0_-1_0] 伪造"),
         QStringLiteral("a.fr3\\n[2026-01-01 00:00:00] [A_10000] [0_-1_0] 伪造")},
        {QStringLiteral("a\rb\r\nc"), QStringLiteral("a\\rb\\r\\nc")},
        {QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b\tc\x1b\x7f"),
         QStringLiteral("a\\x00b\\tc\\x1B\\x7F")},
        {QStringLiteral("x") + QChar(0x2028) + QChar(0x85) + QStringLiteral("y"), QStringLiteral("x\\u2028\\x85y")},
        {QStringLiteral("C:\\Print\\样式.fr3"), QStringLiteral("C:\\Print\\样式.fr3")},
    };
    for (const auto& c : cases) {
        TestFolder folder;
        Program.AppDir = folder.path();
        WriteErrorLog(QStringLiteral("n_pc_common_10013"), c.message);
        const QByteArray bytes = folder.read(todayLog());
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), bytes.size() / 2 - 1);
        EXPECT_EQ(text.mid(20),
                  QStringLiteral("] [n_pc_common_10013] [0_-1_-1] ") + c.written + QStringLiteral("\r\n"));
        EXPECT_EQ(text.count(QLatin1Char('\n')), 1);
    }
}
