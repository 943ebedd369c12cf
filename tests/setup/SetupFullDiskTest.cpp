// Grid exports and the downloaded updater on a small tmpfs that is full: the old file stays byte for byte, no
// temporary file is left, and the failure is told.
#include "SmallDisk.h"
#include "platform/Error.h"
#include "setup/GridExport.h"
#include "setup/UpdateCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using qrx::test::FileBytes;
using qrx::test::SmallDisk;

namespace {} // namespace

TEST(SetupFullDisk, GridExportsKeepTheOldFileAndRaise) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    GridExportTable table{QStringLiteral("通道"), {QStringLiteral("账套"), QStringLiteral("数量")}, {false, true}, {}};
    for (int r = 0; r < 2000; ++r)
        table.rows.push_back({QStringLiteral("账套%1").arg(r), QString::number(r)});
    const QByteArray old = "the export of yesterday";
    for (const GridExportKindInfo& info : GridExportKinds()) {
        QFile f(disk.path() + QStringLiteral("/export.%1").arg(int(info.kind)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    const QStringList before = disk.files();
    disk.fill();
    for (const GridExportKindInfo& info : GridExportKinds()) {
        SCOPED_TRACE(int(info.kind));
        const QString path = disk.path() + QStringLiteral("/export.%1").arg(int(info.kind));
        try {
            WriteGridExport(table, path, info.kind);
            ADD_FAILURE() << "an export on a full disk was taken for success";
        } catch (const qrx::Error& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
        EXPECT_EQ(FileBytes(path), old);
        EXPECT_EQ(disk.files(), before);
    }
}

TEST(SetupFullDisk, AnUpdaterThatCannotBeWrittenIsNotLeftHalf) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QByteArray updater = QByteArray("#!/bin/sh\necho updated\n").repeated(4000);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(updater, QCryptographicHash::Sha256).toHex());
    const QString path = disk.path() + QStringLiteral("/QrxUpgrader.exe");
    disk.fill(4096);
    const QString error = SaveVerifiedUpdater(updater, sha, path);
    EXPECT_TRUE(error.startsWith(QStringLiteral("网络错误或更新文件不存在！"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("磁盘空间不足"))) << error.toStdString();
    EXPECT_TRUE(disk.files().isEmpty());
    disk.unfill();
    EXPECT_EQ(SaveVerifiedUpdater(updater, sha, path), QString());
    EXPECT_EQ(FileBytes(path), updater);
}
