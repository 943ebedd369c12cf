#include "platform/IniFile.h"
#include "TestFolder.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

QByteArray encoded(const QString& text, const char* encoding) {
    const QByteArray name(encoding);
    if (name == "UTF-16LE")
        return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (name == "UTF-8 BOM")
        return "\xEF\xBB\xBF" + text.toUtf8();
    if (name == "UTF-8")
        return text.toUtf8();
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

} // namespace

// What Notepad, the Windows INI routines and a Chinese Windows write is read, and written back in the same
// encoding and line ends with every other byte kept.
TEST(IniFile, EncodingsAreReadAndKeptByWrites) {
    const QString before =
        QStringLiteral("; 打印助理设置\r\n[Other]\r\nMoreSoft=1\r\nPrintPreview = 0\r\n名称=打印助理\r\n"
                       "\r\n[别的]\r\nx=旧值");
    const QString after =
        QStringLiteral("; 打印助理设置\r\n[Other]\r\nMoreSoft=1\r\nPrintPreview=1\r\n名称=打印助理\r\n"
                       "createrightmenu=0\r\n\r\n[别的]\r\nx=旧值\r\n\r\n[新节]\r\n键=值\r\n");
    for (const char* encoding : {"UTF-16LE", "UTF-8 BOM", "UTF-8", "GB18030"}) {
        for (const bool lfOnly : {false, true}) {
            SCOPED_TRACE(std::string(encoding) + (lfOnly ? " LF" : " CRLF"));
            const auto lines = [lfOnly](QString text) {
                return lfOnly ? text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : text;
            };
            TestFolder folder(false);
            folder.write(QStringLiteral("config.ini"), encoded(lines(before), encoding));
            const IniFile ini(folder.file(QStringLiteral("config.ini")));
            EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0), 1);
            EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), 1), 0);
            EXPECT_EQ(ini.readString(QStringLiteral("Other"), QStringLiteral("名称"), QString()),
                      QStringLiteral("打印助理"));
            EXPECT_EQ(ini.readString(QStringLiteral("别的"), QStringLiteral("x"), QString()), QStringLiteral("旧值"));
            ini.writeInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), 1);
            ini.writeInteger(QStringLiteral("Other"), QStringLiteral("createrightmenu"), 0);
            ini.writeString(QStringLiteral("新节"), QStringLiteral("键"), QStringLiteral("值"));
            EXPECT_EQ(folder.read(QStringLiteral("config.ini")), encoded(lines(after), encoding));
        }
    }
}

TEST(IniFile, BytesThatDoNotDecodeAreKeptOnLinesTheWriteDoesNotTouch) {
    TestFolder folder(false);
    const QByteArray junk("\xEF\xBB\xBF[Other]\r\nnote=\xFF\xFE\x80 broken\r\nMoreSoft=0\r\n");
    folder.write(QStringLiteral("config.ini"), junk);
    const IniFile ini(folder.file(QStringLiteral("config.ini")));
    ini.writeInteger(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 1);
    QByteArray expected = junk;
    expected.replace("MoreSoft=0", "MoreSoft=1");
    EXPECT_EQ(folder.read(QStringLiteral("config.ini")), expected);
}

// As root a folder's permissions do not stop a write, so the writer runs as "nobody" in a child process.
TEST(IniFile, ReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
    TestFolder folder(false);
    const QByteArray start = encoded(QStringLiteral("[Other]\r\nPrintPreview=0\r\n"), "UTF-16LE");
    folder.write(QStringLiteral("config.ini"), start);
    QFile::setPermissions(folder.file(QStringLiteral("config.ini")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                         QFileDevice::ReadOther |
                                                                         QFileDevice::WriteOther);
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    const auto writeAsNobody = [&](const QString& name) -> QString {
        const auto write = [&]() -> QString {
            try {
                IniFile(folder.file(name)).writeInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), 1);
                return QStringLiteral("ok");
            } catch (const qrx::Error& e) {
                return e.message();
            }
        };
        if (geteuid() != 0)
            return write();
        int fds[2];
        if (pipe(fds) != 0)
            return QStringLiteral("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const QByteArray result =
                (setgid(65534) == 0 && setuid(65534) == 0) ? write().toUtf8() : QByteArray("cannot drop root");
            const ssize_t sent = ::write(fds[1], result.constData(), size_t(result.size()));
            _exit(sent == result.size() ? 0 : 1);
        }
        close(fds[1]);
        QByteArray result;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            result.append(buffer, n);
        close(fds[0]);
        waitpid(child, nullptr, 0);
        return QString::fromUtf8(result);
    };
    EXPECT_EQ(writeAsNobody(QStringLiteral("config.ini")), QStringLiteral("ok"));
    EXPECT_EQ(folder.read(QStringLiteral("config.ini")),
              encoded(QStringLiteral("[Other]\r\nPrintPreview=1\r\n"), "UTF-16LE"));
    // A file that does not exist cannot be made there: a Chinese message naming it.
    const QString message = writeAsNobody(QStringLiteral("new.ini"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("无法写入配置文件 ") + folder.file(QStringLiteral("new.ini"))))
        << message.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList(QStringLiteral("config.ini")));
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
