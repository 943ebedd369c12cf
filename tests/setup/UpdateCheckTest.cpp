#include "setup/UpdateCheck.h"
#include "LoopbackServer.h"
#include "TestFolder.h"
#include "core/AppState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using qrx::test::LoopbackServer;
using qrx::test::TestFolder;

namespace {

QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST(UpdateInfoTest, CheckResultOfReplies) {
    struct Case {
        const char* reply;
        int expected;
        const char* version;
    };
    const std::vector<Case> cases{
        {R"({"version":24,"title":"20240501","content":"a"})", 2, "24"},
        {R"({"version":"24","title":"20240501","content":"a"})", 2, "24"},
        {R"({"version":23,"title":"t","content":"c"})", 1, "23"}, // greater, not greater or equal
        {R"({"version":5,"title":"t","content":"c"})", 1, "5"},
        {R"({"title":"t","content":"see version 30"})", 0, ""}, // "version" only inside the notes
        {R"({"version":"x24","title":"t","content":"c"})", 0, ""},
        {R"({"version":24.5,"title":"t","content":"c"})", 0, ""},
        {R"({"version":24,"content":"c"})", 0, ""},
        {R"(["version",24])", 0, ""},
        {"<html>version not found</html>", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        UpdateInfo info;
        EXPECT_EQ(ParseUpdateInfo(QString::fromUtf8(c.reply), 23, &info), c.expected) << c.reply;
        if (c.expected != 0) {
            EXPECT_EQ(info.version, QString::fromLatin1(c.version)) << c.reply;
        }
    }
}

TEST(UpdateInfoTest, ReadsTheFileHash) {
    UpdateInfo info;
    ASSERT_EQ(
        ParseUpdateInfo(QStringLiteral(R"({"version":24,"title":"t","content":"c","sha256":" AB12 "})"), 23, &info), 2);
    EXPECT_EQ(info.sha256, QStringLiteral("AB12"));
    ASSERT_EQ(ParseUpdateInfo(QStringLiteral(R"({"version":24,"title":"t","content":"c"})"), 23, &info), 2);
    EXPECT_TRUE(info.sha256.isEmpty());
}

TEST(UpdateInfoTest, ProgressText) {
    struct Case {
        qint64 total, received, elapsed;
        const char* text;
    };
    const std::vector<Case> cases{
        {2097152, 524288, 4000, "128K/s[512K/2048K]"},
        {2097152, 524288, 0, "0K/s[512K/2048K]"}, // no millisecond has passed yet
        {-1, 1023, 10, "0K/s[0K/0K]"},            // no length announced, less than a kilobyte
        {10LL << 32, 5LL << 32, 1000, "20971520K/s[20971520K/41943040K]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadProgressText(c.total, c.received, c.elapsed), QString::fromLatin1(c.text));
}

TEST(UpdateInfoTest, BoldHeadingsOfTheNotes) {
    struct Case {
        QString notes;
        std::vector<TextSpan> spans;
    };
    const std::vector<Case> cases{
        {QStringLiteral("修正：\r\n1、打印"), {{0, 3}}},
        {QStringLiteral("V1.3正式版发布！\r\n增加：\r\n1、图片"), {{0, 14}, {11, 3}}}, // 14 reach into the next line
        {QStringLiteral("未知"), {{0, 2}}},
        // a heading that occurs twice is marked at its first occurrence both times
        {QStringLiteral("增加：\n优化：\n增加："), {{0, 3}, {4, 3}, {0, 3}}},
        // inside a longer word it is no heading occurrence
        {QStringLiteral("再增加：说明\n增加："), {{7, 3}}},
        {QStringLiteral("1、若干已知问题。"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoteHeadingSpans(c.notes), c.spans) << c.notes.toStdString();
}

// The updater is kept only when its SHA-256 is the one the update information names.
class UpdateDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
        path = folder.file(QStringLiteral("QrxUpgrader.exe"));
        Update.UpdateIdle = false;
    }
    void TearDown() override { Update.UpdateIdle = true; }

    TestFolder folder{false};
    LoopbackServer server;
    QString path;
    const QByteArray updater = QByteArray("#!/bin/sh\necho updated\n").repeated(500);
};

TEST_F(UpdateDownloadTest, HashDecidesWhetherTheFileIsKept) {
    struct Case {
        const char* name;
        QString expectedHash;
        bool kept;
        const char* message;
    };
    const std::vector<Case> cases{
        {"good", sha256Of(updater), true, ""},
        {"good, upper case", sha256Of(updater).toUpper(), true, ""},
        {"bad", sha256Of("something else"), false, "更新文件校验失败，下载的文件已丢弃！"},
        {"none given", QString(), true, ""},
    };
    server.answer(200, updater);
    for (const Case& c : cases) {
        folder.write(QStringLiteral("QrxUpgrader.exe"), "previous updater");
        qrx::Http client(UpdateDownloadSettings());
        const QString error = DownloadUpdate(client, server.url("/c/cltupdate.exe"), path, c.expectedHash);
        EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(QFileInfo::exists(path), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(folder.read(QStringLiteral("QrxUpgrader.exe")), updater) << c.name;
            EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ExeOwner) << c.name;
        }
        // no temporary file is left beside it
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), c.kept ? 1 : 0) << c.name;
    }
}

TEST_F(UpdateDownloadTest, FailuresGiveTheirTexts) {
    qrx::Http client(UpdateDownloadSettings());
    server.answer(200, QByteArray());
    EXPECT_EQ(DownloadUpdate(client, server.url("/c/cltupdate.exe"), path, sha256Of({})),
              QStringLiteral("暂无更新文件！"));

    // an error page is no updater: its hash does not match
    server.answer(404, "not found");
    EXPECT_EQ(DownloadUpdate(client, server.url("/c/cltupdate.exe"), path, sha256Of(updater)),
              QStringLiteral("更新文件校验失败，下载的文件已丢弃！"));

    const QString closed = QStringLiteral("http://127.0.0.1:1/c/cltupdate.exe");
    EXPECT_TRUE(DownloadUpdate(client, closed, path, sha256Of(updater))
                    .startsWith(QStringLiteral("网络错误或更新文件不存在！")));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Without a checksum in the update information, what the server sends is kept only when it can be an updater.
TEST_F(UpdateDownloadTest, WithoutAChecksumErrorPagesAreRefused) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        const char* message; // empty: kept
    };
    const std::vector<Case> cases{
        {"program", 200, updater, ""},
        {"binary", 200, QByteArray("MZ\x90\x00\x03", 5).repeated(100), ""},
        {"error status", 404, updater, "网络错误或更新文件不存在！服务器回复 HTTP 404"},
        {"redirected to a login page", 200, "\n<!DOCTYPE html><html><body>请登录</body></html>",
         "服务器发来的是网页而不是更新文件，已丢弃！"},
        {"XML error", 200, "<?xml version=\"1.0\"?><Error>NoSuchKey</Error>",
         "服务器发来的是网页而不是更新文件，已丢弃！"},
        {"JSON error", 200, R"({"code":404,"msg":"文件不存在"})", "服务器发来的是 JSON 信息而不是更新文件，已丢弃！"},
        {"JSON array", 200, "[]", "服务器发来的是 JSON 信息而不是更新文件，已丢弃！"},
        {"empty", 200, QByteArray(), "暂无更新文件！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(QStringLiteral("QrxUpgrader.exe"), "previous updater");
        server.answer(c.status, c.body);
        qrx::Http client(UpdateDownloadSettings());
        const QString error = DownloadUpdate(client, server.url("/c/cltupdate.exe"), path, QString());
        EXPECT_EQ(error, QString::fromUtf8(c.message));
        EXPECT_EQ(QFileInfo::exists(path), *c.message == 0);
        if (*c.message == 0) {
            EXPECT_EQ(folder.read(QStringLiteral("QrxUpgrader.exe")), c.body);
        }
    }
}

TEST_F(UpdateDownloadTest, LeavingTheDialogAbandonsTheTransferAndKeepsNothing) {
    server.answer(200, updater);
    qrx::Http client(UpdateDownloadSettings());
    int events = 0;
    client.setReceiveDataCallback([&](qint64, qint64) {
        ++events;
        Update.UpdateIdle = true; // the exit button, pressed during the transfer
        return bool(Update.UpdateIdle);
    });
    EXPECT_EQ(DownloadUpdate(client, server.url("/c/cltupdate.exe"), path, sha256Of(updater)), QString());
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace

// Notes of any length are cut before the dialog lays them out.
TEST(UpdateInfoTest, LongNotesAreCutBeforeTheyAreShown) {
    const QString notes = QStringLiteral("增加：\n") + QString(885000, QChar(0x65B0));
    const QString reply =
        QStringLiteral(R"({"version":24,"title":"%1","content":"%2"})").arg(QString(5000, QLatin1Char('t')), notes);
    UpdateInfo info;
    ASSERT_EQ(ParseUpdateInfo(reply, 23, &info), 2);
    EXPECT_EQ(info.content.size(), MaxUpdateNotesLength + 1);
    EXPECT_TRUE(info.content.startsWith(QStringLiteral("增加：\n")));
    EXPECT_TRUE(info.content.endsWith(QChar(0x2026)));
    EXPECT_LE(info.title.size(), 501);
    EXPECT_EQ(NoteHeadingSpans(info.content).front(), (TextSpan{0, 3}));
}
