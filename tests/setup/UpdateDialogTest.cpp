#include "LoopbackServer.h"
#include "RecordingMessages.h"
#include "ServerProcess.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Clock.h"
#include "platform/Jobs.h"
#include "setup/TFrm_PC_UpdateVer.h"
#include "setup/UpdateCheck.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <gtest/gtest.h>

using qrx::test::LoopbackServer;
using qrx::test::RecordingMessages;
using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

class FixedClock final : public qrx::Clock {
public:
    qint64 now = 0;
    qint64 tickMs() override { return now; }
    void sleepMs(int) override {}
};

bool boldAt(QTextBrowser* edit, int position) {
    QTextCursor c(edit->document());
    c.setPosition(position + 1); // the format of the character before the cursor
    return c.charFormat().fontWeight() == QFont::Bold;
}

class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
        Update.UpdaterPath = folder.file(QStringLiteral("QrxUpgrader.exe"));
        Update.UpdateNumber = 23;
        Update.UpdateIdle = true;
    }
    void TearDown() override { Update.UpdateIdle = true; }

    // The reference server's update addresses for this build.
    bool useServer(ServerProcess& server) {
        if (!server.start()) {
            ADD_FAILURE() << server.error().toStdString();
            return false;
        }
        const QString base = server.baseUrl() + QStringLiteral("/down/upload/soft/x64/1.3/c/");
        Update.UpdateInfoUrl = base + QStringLiteral("clt.ini");
        Update.UpdateFileUrl = base + QStringLiteral("cltupdate.exe");
        return true;
    }
    std::unique_ptr<TFrm_PC_UpdateVer> openChecked(int expectedResult) {
        auto dialog = std::make_unique<TFrm_PC_UpdateVer>();
        QObject::connect(dialog.get(), &TFrm_PC_UpdateVer::programExitRequested, dialog.get(), [this] { ++exits; });
        dialog->CheckResult = -1;
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->CheckResult == expectedResult; }, 15000));
        return dialog;
    }
    QString errorLog() const {
        const QByteArray bytes = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("ErrorLog")));
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }

    TestFolder folder;
    RecordingMessages messages;
    int exits = 0;
};

TEST_F(UpdateDialogTest, NewerBuildIsDownloadedVerifiedAndTheProgramExits) {
    ServerProcess server;
    ASSERT_TRUE(useServer(server));
    auto dialog = openChecked(2);
    EXPECT_EQ(WaitOverlayBox, nullptr);
    EXPECT_EQ(dialog->messageLabel->text(), QStringLiteral("    发现新版本，请您及时升级......"));
    EXPECT_EQ(dialog->latestVersionLabel->text(), QStringLiteral("最新版本：V1.3(Build20240501)"));
    EXPECT_EQ(dialog->currentVersionLabel->text(), QStringLiteral("当前版本：V1.3(Build2026110501)"));
    EXPECT_EQ(dialog->notesTitleLabel->text(), QStringLiteral("20240501升级内容："));
    EXPECT_TRUE(dialog->upgradeButton->isEnabled());
    EXPECT_EQ(dialog->upgradeButton->text(), QStringLiteral("立即升级(&U)"));
    // "20240501正式版发布！" (14 characters) and the heading "增加：" on the next line are bold.
    const QString notes = dialog->notesView->toPlainText();
    EXPECT_TRUE(notes.startsWith(QStringLiteral("20240501正式版发布！\n增加：")));
    EXPECT_TRUE(boldAt(dialog->notesView, 0));
    EXPECT_TRUE(boldAt(dialog->notesView, 13));
    EXPECT_TRUE(boldAt(dialog->notesView, 17));
    EXPECT_FALSE(boldAt(dialog->notesView, int(notes.indexOf(QStringLiteral("1、打印")))));

    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());

    dialog->upgradeButton->click();
    EXPECT_FALSE(Update.UpdateIdle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exits == 1; }, 15000));
    EXPECT_FALSE(dialog->isVisible());
    QFile shipped(qEnvironmentVariable("QRX_SOURCE_DIR") + QStringLiteral("/data/demo/update/cltupdate.exe"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(folder.read(QStringLiteral("QrxUpgrader.exe")), shipped.readAll());
    EXPECT_TRUE(messages.infos.isEmpty());
}

TEST_F(UpdateDialogTest, SameUpdateNumberIsCurrent) {
    ServerProcess server({QStringLiteral("--update-number"), QStringLiteral("23")});
    ASSERT_TRUE(useServer(server));
    auto dialog = openChecked(1);
    EXPECT_EQ(dialog->messageLabel->text(), QStringLiteral("    当前已经是最新版本！"));
    EXPECT_FALSE(dialog->upgradeButton->isEnabled());
}

TEST_F(UpdateDialogTest, UnreachableServerLogsAndOffersANewCheck) {
    Update.UpdateInfoUrl = QStringLiteral("http://127.0.0.1:1/down/upload/soft/x64/1.3/c/clt.ini");
    auto dialog = openChecked(0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog->upgradeButton->text() == QStringLiteral("立即检测(&U)"); }, 15000));
    EXPECT_EQ(dialog->messageLabel->text(), QStringLiteral("    网络错误或更新文件不存在！"));
    EXPECT_EQ(dialog->latestVersionLabel->text(), QStringLiteral("最新版本：未知"));
    EXPECT_EQ(dialog->notesTitleLabel->text(), QStringLiteral("2026110501升级内容："));
    EXPECT_EQ(dialog->notesView->toPlainText(), QStringLiteral("未知"));
    EXPECT_TRUE(boldAt(dialog->notesView, 1));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("[geturlinfo_10002] [0_-1_-1] ")));
    EXPECT_TRUE(messages.infos.isEmpty());
}

TEST_F(UpdateDialogTest, FailedDownloadKeepsAltF4BlockedUntilTheExitButton) {
    ServerProcess server;
    ASSERT_TRUE(useServer(server));
    auto dialog = openChecked(2);
    Update.UpdateFileUrl = QStringLiteral("http://127.0.0.1:1/cltupdate.exe");
    dialog->upgradeButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.infos.isEmpty(); }, 15000));
    EXPECT_TRUE(messages.infos.front().startsWith(QStringLiteral("网络错误或更新文件不存在！")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->upgradeButton->isEnabled(); }, 15000));
    EXPECT_EQ(dialog->upgradeButton->text(), QStringLiteral("立即升级(&U)"));
    EXPECT_FALSE(dialog->progressBar->isVisible());

    dialog->close(); // the window manager's close, as Alt+F4 sends it
    EXPECT_TRUE(dialog->isVisible());
    dialog->exitButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(Update.UpdateIdle);
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(QFileInfo::exists(Update.UpdaterPath.get()));
}

TEST_F(UpdateDialogTest, ProgressShowsSpeedAndAmounts) {
    FixedClock clock;
    qrx::Clock::install(&clock);
    TFrm_PC_UpdateVer dialog;
    dialog.SetUpdateUiState(0);
    dialog.DownloadStartTick = 1000;
    clock.now = 5000;
    dialog.ShowDownloadProgress(2097152, 524288);
    EXPECT_EQ(dialog.progressLabel->text(), QStringLiteral("128K/s[512K/2048K]"));
    EXPECT_EQ(dialog.progressBar->maximum(), 2097152);
    EXPECT_EQ(dialog.progressBar->value(), 524288);

    dialog.ShowDownloadProgress(6LL << 32, 3LL << 32); // beyond the gauge's 32 bits
    EXPECT_GT(dialog.progressBar->maximum(), 0);
    EXPECT_EQ(dialog.progressBar->value() * 2, dialog.progressBar->maximum());
    qrx::Clock::install(nullptr);
}

TEST_F(UpdateDialogTest, ClosingDuringTheCheckLeavesNoOverlayBehind) {
    LoopbackServer web;
    web.answer(200, R"({"version":31,"title":"t","content":"c"})");
    web.hold();
    Update.UpdateInfoUrl = web.url("/clt.ini");
    auto dialog = std::make_unique<TFrm_PC_UpdateVer>();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WaitOverlayBox != nullptr; }, 15000));
    dialog->close(); // allowed: no download has been started
    EXPECT_FALSE(dialog->isVisible());
    dialog.reset();
    EXPECT_EQ(WaitOverlayBox, nullptr);
    EXPECT_EQ(WaitOverlayShade, nullptr);
    web.release();
    // The check ends on its own; its hand-overs find no dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return NewVerNumber.get() == QStringLiteral("31"); }, 15000));
    EXPECT_TRUE(qrx::JobHost::instance().waitForJobs());
}

} // namespace
