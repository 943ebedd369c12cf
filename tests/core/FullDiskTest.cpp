// The program folder and the settings folder on a small tmpfs that is full: every file the core writes stays
// byte for byte as it was, and the failure is told (message box, return value or the caller's error).
#include "CountedServiceJobs.h"
#include "RecordingMessages.h"
#include "SmallDisk.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/PrintJournal.h"
#include "core/PrintLog.h"
#include "core/SystemIntegration.h"
#include "core/shared/ErrorLog.h"
#include "core/ui/TFrm_Main.h"
#include "platform/Error.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

using qrx::test::FileBytes;
using qrx::test::RecordingMessages;
using qrx::test::SmallDisk;
using qrx::test::TestFolder;

namespace {

// The folder's files other than the disk's filler, so that a temporary file left behind shows.
QStringList filesUnder(const QString& folder) {
    QStringList names;
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (QFileInfo(dir.filePath(name)).isDir())
            for (const QString& inner : filesUnder(dir.filePath(name)))
                names << name + QLatin1Char('/') + inner;
        else if (name != QStringLiteral(".filler"))
            names << name;
    }
    return names;
}

const QByteArray kConfig = "[Other]\r\nMoreSoft=0\r\nPrintPreview=0\r\ncreaterightmenu=1\r\nSoft_ID=3\r\n"
                           "Soft_ID_Ver=5.1\r\nSoft_ID_Port=8080\r\n";

} // namespace

TEST(FullDisk, EveryCoreWriterLeavesItsFileAsItWasAndTellsTheFailure) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    TestFolder folder(true, disk.path());
    resetAppState();
    Program.AppDir = folder.path();
    // What a station has before the disk fills: its settings, a journal entry, the autostart entry with its
    // registry value, and today's logs.
    folder.write(QStringLiteral("config.ini"), kConfig);
    RecordingMessages messages;
    CountedServiceJobs serviceJobs;
    auto window = std::make_unique<TFrm_Main>(&serviceJobs);
    ASSERT_FALSE(window->previewAction->isChecked());
    const QString program = QStringLiteral("/opt/qrx/qrxclt");
    PrintJournal journal(folder.path(), folder.file(QStringLiteral("data")));
    const PrintJournal::Entry bill{QStringLiteral("srv:8080"),     1, 100, 2, 0, 0, QStringLiteral("XS-100"),
                                   QDateTime::currentDateTimeUtc()};
    ASSERT_TRUE(journal.add(bill));
    bool autoStart = false;
    ASSERT_EQ(SetAutoStart(1, autoStart, program), 2);
    ASSERT_TRUE(WriteErrorLog(QStringLiteral("A_10000"), QStringLiteral("before the disk filled")));
    WritePrintLog(QStringLiteral("状态：成功\t说明：before\r\n"));

    const QString configDir = qEnvironmentVariable("XDG_CONFIG_HOME");
    struct Watched {
        QString path;
        bool log; // may gain whole lines (a failure told there while the log's last page had room)
        QByteArray before;
    };
    std::vector<Watched> watched{
        {folder.file(QStringLiteral("config.ini")), false, {}},
        {journal.path(), false, {}},
        {configDir + QStringLiteral("/qrx/registry.json"), false, {}},
        {AutoStartDesktopFile(), false, {}},
        {folder.file(TestFolder::todayLog(QStringLiteral("ErrorLog"))), true, {}},
        {folder.file(TestFolder::todayLog(QStringLiteral("PrintLog"))), true, {}},
    };
    for (Watched& w : watched) {
        w.before = FileBytes(w.path);
        ASSERT_NE(w.before, "<missing>") << w.path.toStdString();
    }
    const QStringList filesBefore = filesUnder(disk.path());

    disk.fill();

    const QString longText(3000, QChar(0x9519)); // more than a page of the log, in one line
    const struct {
        const char* what;
        std::function<bool()> write; // true when the writer said it failed
    } writers[] = {
        {"系统 → 打印预览 (config.ini)",
         [&] {
             messages.infos.clear();
             window->previewAction->trigger();
             return messages.infos.size() == 1 && messages.infos[0] != QStringLiteral("设置成功！") &&
                    messages.infos[0].contains(QStringLiteral("磁盘空间不足")) && !Current.PreviewInsteadOfPrint &&
                    !window->previewAction->isChecked();
         }},
        {"加入右键 (config.ini first)",
         [&] {
             try {
                 SwitchDesktopMenu(false);
                 return false;
             } catch (const qrx::Error&) {
                 return true;
             }
         }},
        {"print journal, a second bill",
         [&] {
             PrintJournal::Entry second = bill;
             second.billId = 101;
             return !journal.add(second);
         }},
        {"print journal, the bill reported", [&] { return !journal.remove(bill.server, 1, 100); }},
        {"autostart off (registry value and desktop entry)",
         [&] {
             bool checked = true;
             return SetAutoStart(1, checked, program) == -1 && checked;
         }},
        {"error log line", [&] { return !WriteErrorLog(QStringLiteral("A_10000"), longText); }},
        {"print log line",
         [&] {
             WritePrintLog(longText);
             return true; // the print log has no one to tell; its bytes are compared below
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        EXPECT_TRUE(w.write()) << "the failure was not told";
        for (Watched& file : watched) {
            const QByteArray now = FileBytes(file.path);
            if (file.log && now != file.before) {
                EXPECT_TRUE(now.startsWith(file.before)) << file.path.toStdString();
                EXPECT_TRUE(now.sliced(file.before.size()).startsWith("\xFF\xFE") &&
                            now.endsWith(QByteArray("\r\0\n\0", 4)))
                    << "not whole lines: " << file.path.toStdString();
                file.before = now;
            }
            EXPECT_EQ(now.size(), file.before.size()) << file.path.toStdString();
            EXPECT_TRUE(now == file.before) << file.path.toStdString();
        }
        EXPECT_EQ(filesUnder(disk.path()).join(QLatin1Char(' ')).toStdString(),
                  filesBefore.join(QLatin1Char(' ')).toStdString());
    }
    // Once there is room again, the same writes go through.
    disk.unfill();
    messages.infos.clear();
    window->previewAction->trigger();
    EXPECT_EQ(messages.infos, QStringList(QStringLiteral("设置成功！")));
    EXPECT_EQ(qrx::IniFile(folder.file(QStringLiteral("config.ini")))
                  .readInteger(QStringLiteral("Other"), QStringLiteral("Soft_ID_Port"), -1),
              8080);
    EXPECT_TRUE(journal.remove(bill.server, 1, 100));
    window.reset();
}

// Where not even a temporary file can be made (no inode left), config.ini is rewritten in place only when the new
// content fits in the room it has; otherwise the write fails and the old file stays.
TEST(FullDisk, ConfigIsNeverCutShortInPlace) {
    SmallDisk disk("size=2m,nr_inodes=128");
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString path = disk.path() + QStringLiteral("/config.ini");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kConfig);
    f.close();
    disk.fill();
    disk.useAllInodes();
    const qrx::IniFile ini(path);

    // Same length: fits where it stands.
    ini.writeInteger(QStringLiteral("Other"), QStringLiteral("Soft_ID_Port"), 9090);
    QByteArray expected = kConfig;
    expected.replace("8080", "9090");
    EXPECT_EQ(FileBytes(path), expected);

    // Longer than the page the file has: refused, nothing cut.
    try {
        ini.writeString(QStringLiteral("Other"), QStringLiteral("Soft_ID_Note"), QString(5000, QLatin1Char('x')));
        ADD_FAILURE() << "a write that cannot fit was taken for success";
    } catch (const qrx::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("磁盘空间不足"))) << e.message().toStdString();
    }
    EXPECT_EQ(FileBytes(path), expected);
}
