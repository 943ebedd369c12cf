#include "platform/SafeFile.h"
#include "platform/Error.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using qrx::test::FileBytes;
using qrx::test::SmallDisk;

namespace {

QByteArray pattern(qsizetype size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 61);
    return bytes;
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    ASSERT_TRUE(f.flush());
}

} // namespace

// A write that runs out of disk, wherever the disk ends, leaves the old file as it was and says so.
TEST(SafeFile, FullDiskKeepsTheOldFileAndTellsTheFailure) {
    struct Case {
        const char* name;
        qint64 leave;   // bytes left free after filling
        qsizetype size; // new content
        bool streamed;  // many small writes, as the template download does
    };
    const Case cases[] = {
        {"no byte free", 0, 10000, false},
        {"one page free, content of three", 4096, 3 * 4096, false},
        {"a few pages free, larger content streamed", 5 * 4096, 300000, true},
        {"no byte free, tiny content", 0, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk;
        if (!disk.mounted())
            GTEST_SKIP() << disk.whyNot().toStdString();
        const QString path = disk.path() + QStringLiteral("/config.ini");
        const QByteArray old = "[Other]\r\nSoft_ID_Port=8080\r\n";
        put(path, old);
        disk.fill(c.leave);

        const QByteArray fresh = pattern(c.size, 'a');
        if (c.streamed) {
            qrx::SafeFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
            for (qsizetype at = 0; at < fresh.size(); at += 1000)
                file.write(fresh.mid(at, 1000));
            EXPECT_FALSE(file.commit());
            EXPECT_TRUE(file.errorString().contains(QStringLiteral("磁盘空间不足")))
                << file.errorString().toStdString();
        } else {
            try {
                qrx::WriteFileWhole(path, fresh);
                ADD_FAILURE() << "a write on a full disk was taken for success";
            } catch (const qrx::Error& e) {
                EXPECT_TRUE(e.message().contains(path));
                EXPECT_TRUE(e.message().contains(QStringLiteral("磁盘空间不足"))) << e.message().toStdString();
            }
        }
        EXPECT_EQ(FileBytes(path), old);
        EXPECT_EQ(disk.files(), QStringList{QStringLiteral("config.ini")});
    }
}

TEST(SafeFile, ReplacesWholeKeepingTheModeOrSettingTheGivenOne) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString kept = disk.path() + QStringLiteral("/kept");
    put(kept, "old");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    qrx::WriteFileWhole(kept, pattern(100000, 'k'));
    EXPECT_EQ(FileBytes(kept), pattern(100000, 'k'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const QString given = disk.path() + QStringLiteral("/given");
    qrx::WriteFileWhole(given, "x", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(::stat(QFile::encodeName(given).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link is followed: the file it names gets the content and the link stays.
    const QString link = disk.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(kept, link));
    qrx::WriteFileWhole(link, "through the link");
    EXPECT_EQ(FileBytes(kept), "through the link");
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // Given up before commit: the old file stays and the temporary file goes.
    {
        qrx::SafeFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
    }
    EXPECT_EQ(FileBytes(kept), "through the link");
    EXPECT_EQ(disk.files().size(), 3);
}

// Where no temporary file can be made, a file is rewritten in place only when its new content is sure to fit.
TEST(SafeFile, InPlaceOnlyWhenTheNewContentFits) {
    struct Case {
        const char* name;
        QByteArray fresh;
        qint64 leave;
        bool written;
    };
    const QByteArray old = "[Other]\r\nSoft_ID=3\r\nSoft_ID_Port=8080\r\n" + QByteArray(4090, ';') + "\r\n";
    const Case cases[] = {
        {"shorter", "[Other]\r\nSoft_ID=3\r\n", 0, true},
        {"longer, disk full", old + QByteArray(5000, ';') + "\r\nSoft_ID_Ver=1.5\r\n", 0, false},
        {"longer, room enough", old + QByteArray(5000, ';') + "\r\nSoft_ID_Ver=1.5\r\n", 8192, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk("size=2m,nr_inodes=64");
        if (!disk.mounted())
            GTEST_SKIP() << disk.whyNot().toStdString();
        const QString path = disk.path() + QStringLiteral("/config.ini");
        put(path, old);
        disk.fill(c.leave);
        disk.useAllInodes();
        qrx::SafeFile probe(path);
        EXPECT_FALSE(probe.open(QIODevice::WriteOnly)) << "the temporary file should not fit";
        bool thrown = false;
        try {
            qrx::OverwriteFileIfItFits(path, c.fresh);
        } catch (const qrx::Error& e) {
            thrown = true;
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
        EXPECT_EQ(thrown, !c.written);
        EXPECT_EQ(FileBytes(path), c.written ? c.fresh : old);
    }
}

TEST(SafeFile, AppendIsWholeOrNothing) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString path = disk.path() + QStringLiteral("/log.txt");
    put(path, "first line\r\n");
    disk.fill(4096);
    EXPECT_TRUE(qrx::AppendToFileWhole(path, "second line\r\n"));
    const QByteArray before = FileBytes(path);
    EXPECT_FALSE(qrx::AppendToFileWhole(path, pattern(3 * 4096, 'L')));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(before, "first line\r\nsecond line\r\n");
}
