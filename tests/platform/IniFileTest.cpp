#include "IniFile.h"
#include "TestFolder.h"

#include <QFile>
#include <gtest/gtest.h>

using qrx::IniFile;
using qrx::test::TestFolder;

TEST(IniFile, DefaultsForMissingFileSectionKeyAndNonNumbers) {
    TestFolder folder(false);
    const IniFile missing(folder.file(QStringLiteral("config.ini")));
    EXPECT_EQ(missing.readInteger(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0), 0);
    EXPECT_EQ(missing.readFloat(QStringLiteral("Other"), QStringLiteral("Soft_ID_Ver"), -1.0), -1.0);
    folder.write(QStringLiteral("config.ini"),
                 "[other]\r\nmoresoft = 2\r\nSoft_ID=abc\r\nSoft_ID_Ver=1.5\r\n[X]\r\nPrintPreview=0\r\n");
    const IniFile ini(folder.file(QStringLiteral("config.ini")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0), 2);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("Soft_ID"), -1), -1);
    EXPECT_EQ(ini.readFloat(QStringLiteral("Other"), QStringLiteral("Soft_ID_Ver"), -1.0), 1.5);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), 1), 1);
}

TEST(IniFile, WritesGoToTheFileAtOnceKeepingOtherLines) {
    TestFolder folder(false);
    const IniFile ini(folder.file(QStringLiteral("config.ini")));
    ini.writeInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), 0);
    EXPECT_TRUE(QFile::exists(ini.path()));
    EXPECT_EQ(QFile::permissions(ini.path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ini.writeFloat(QStringLiteral("Other"), QStringLiteral("Soft_ID_Ver"), -1.0);
    ini.writeFloat(QStringLiteral("Other"), QStringLiteral("Soft_ID_Ver2"), 2.5);
    ini.writeInteger(QStringLiteral("Other"), QStringLiteral("printpreview"), 1);
    EXPECT_EQ(folder.read(QStringLiteral("config.ini")),
              QByteArray("[Other]\r\nPrintPreview=1\r\nSoft_ID_Ver=-1\r\nSoft_ID_Ver2=2.5\r\n"));
}
