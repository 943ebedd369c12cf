#include "CountedServiceJobs.h"
#include "RecordingMessages.h"
#include "TestFolder.h"
#include "WidgetProbes.h"
#include "core/AppState.h"
#include "core/PrintLog.h"
#include "core/RunLogModel.h"
#include "core/shared/Messages.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/TFrm_Main.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using qrx::test::RecordingMessages;
using qrx::test::TestFolder;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
        Current.CurBillType = QString();
        Current.CurBillCode = QString();
        Current.CurAccountName = QString();
        Current.CurChannelName = QString();
        window = std::make_unique<TFrm_Main>(&serviceJobs);
    }
    void TearDown() override { window.reset(); }
    QString printLogText() const {
        const QByteArray b = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("PrintLog")));
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2); // keeps every FF FE
    }
    QString caption(int row) const { return window->runLog()->row(row).texts[0]; }

    TestFolder folder;
    RecordingMessages messages;
    CountedServiceJobs serviceJobs;
    std::unique_ptr<TFrm_Main> window;
};

// The exit's last step ends the program's message loop (run here as main runs it).
bool exitEndsTheMessageLoop() {
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &deadline, [] { QCoreApplication::exit(1); });
    deadline.start(10000);
    return QApplication::exec() == 0;
}

} // namespace

TEST_F(MainWindowTest, CloseAndMinimiseHideOnlyTheExitCommandsAsk) {
    window->show();
    ASSERT_TRUE(window->isVisible());
    window->close(); // the window manager's close, Alt+F4
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(messages.questions.isEmpty());

    window->onTrayIconClicked();
    EXPECT_TRUE(window->isVisible());
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
    window->onTrayIconClicked();
    EXPECT_TRUE(window->isVisible());

    // The three exit commands ask; No changes nothing. After Yes the exit runs and ends the message loop; a later
    // command is ignored before its question.
    const std::function<void()> commands[] = {[&] { window->exitButton->click(); },
                                              [&] { window->exitAction->trigger(); },
                                              [&] { window->trayExitAction->trigger(); }};
    messages.answer = false;
    for (const auto& command : commands)
        command();
    EXPECT_EQ(messages.questions, QStringList(3, QStringLiteral("是否确定退出系统？")));
    EXPECT_TRUE(window->isVisible());
    messages.answer = true;
    window->trayExitAction->trigger();
    EXPECT_TRUE(exitEndsTheMessageLoop());
    for (const auto& command : commands)
        command();
    EXPECT_EQ(messages.questions.size(), 4);
    EXPECT_FALSE(window->UpdaterDue());
}

TEST_F(MainWindowTest, MinimumSizeAndTrayMenuCaption) {
    window->show();
    window->resize(300, 200);
    EXPECT_GE(window->width(), 880);
    EXPECT_GE(window->height(), 500);
    window->onTrayShowTriggered();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->trayShowAction->text(), QStringLiteral("显示窗口"));
    window->onTrayShowTriggered();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->trayShowAction->text(), QStringLiteral("隐藏窗口"));
}

TEST_F(MainWindowTest, CommandsRefusedWhileTheServiceRuns) {
    QStringList opened;
    const auto record = [&](auto signal, const char* what) {
        QObject::connect(window.get(), signal, window.get(), [&opened, what] { opened << QString::fromLatin1(what); });
    };
    record(&TFrm_Main::serverConfigRequested, "server");
    record(&TFrm_Main::channelsRequested, "ways");
    record(&TFrm_Main::stylesRequested, "styles");
    record(&TFrm_Main::updateRequested, "update");
    record(&TFrm_Main::aboutRequested, "about");
    record(&TFrm_Main::refreshClockRequested, "clock");
    record(&TFrm_Main::autoStartTriggered, "autostart");
    record(&TFrm_Main::desktopMenuTriggered, "rightmenu");
    QObject::connect(window.get(), &TFrm_Main::syncStylesRequested, window.get(),
                     [&](bool forced) { opened << (forced ? QStringLiteral("forced") : QStringLiteral("sync")); });

    const struct {
        const char* name;
        std::function<void()> use;
        const char* opens;
        bool refused;
    } items[] = {
        {"server config item", [&] { window->serverConfigAction->trigger(); }, "server", true},
        {"server config button", [&] { window->serverConfigButton->click(); }, "server", true},
        {"channels item", [&] { window->channelsAction->trigger(); }, "ways", true},
        {"channels button", [&] { window->channelsButton->click(); }, "ways", true},
        {"styles item", [&] { window->stylesAction->trigger(); }, "styles", true},
        {"styles button", [&] { window->stylesButton->click(); }, "styles", true},
        {"update item", [&] { window->updateAction->trigger(); }, "update", true},
        {"sync button", [&] { window->syncStylesButton->click(); }, "sync", true},
        {"forced sync button", [&] { window->forceSyncStylesButton->click(); }, "forced", true},
        {"about item", [&] { window->aboutAction->trigger(); }, "about", false},
        {"clock item", [&] { window->refreshClockAction->trigger(); }, "clock", false},
        {"autostart item", [&] { window->autoStartAction->trigger(); }, "autostart", false},
        {"desktop menu item", [&] { window->desktopMenuAction->trigger(); }, "rightmenu", false},
    };
    for (const ServicePhase state : {ServicePhase::Stopped, ServicePhase::Running, ServicePhase::BillFetched}) {
        Service.ServiceState = state;
        for (const auto& item : items) {
            opened.clear();
            messages.infos.clear();
            item.use();
            const bool refused = state != ServicePhase::Stopped && item.refused;
            EXPECT_EQ(messages.infos,
                      refused ? QStringList(QStringLiteral("当前已开启打印服务，请先停止服务！")) : QStringList())
                << item.name << " state " << int(state);
            EXPECT_EQ(opened, refused ? QStringList() : QStringList(QString::fromLatin1(item.opens)))
                << item.name << " state " << int(state);
        }
    }
    Service.ServiceState = ServicePhase::Stopped;
}

TEST_F(MainWindowTest, PreviewSwitchWritesConfigAndFlipsTheMark) {
    ASSERT_TRUE(window->previewAction->isChecked()); // no config.ini: PrintPreview defaults to 1
    const qrx::IniFile ini(folder.file(QStringLiteral("config.ini")));
    for (const int expected : {0, 1}) {
        messages.infos.clear();
        window->previewAction->trigger();
        EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), -5), expected);
        EXPECT_EQ(Current.PreviewInsteadOfPrint.load(), expected == 1);
        EXPECT_EQ(window->previewAction->isChecked(), expected == 1);
        EXPECT_EQ(messages.infos, QStringList(QStringLiteral("设置成功！")));
    }
    Service.ServiceState = ServicePhase::Running;
    window->previewAction->trigger();
    EXPECT_TRUE(window->previewAction->isChecked());
    EXPECT_EQ(ini.readInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), -5), 1);
    Service.ServiceState = ServicePhase::Stopped;
}

TEST_F(MainWindowTest, FirstShowingStartsTheService) {
    window->show();
    window->hide();
    window->show();
    EXPECT_EQ(serviceJobs.count, 1);
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Running);
    EXPECT_EQ(caption(0), QStringLiteral("提醒[1]")); // no channel configured
    EXPECT_EQ(window->runLog()->row(0).texts[6], QStringLiteral("请设置打印通道"));
    window->serviceButton->click();
    EXPECT_EQ(Service.ServiceState.load(), ServicePhase::Stopped);
    EXPECT_EQ(window->serviceButton->text(), QStringLiteral("已停止服务"));
    EXPECT_EQ(serviceJobs.count, 2);
}

TEST(Uptime, TextHasPlainNumbers) {
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0, 0));
    EXPECT_EQ(UptimeText(start, start.addSecs(25 * 3600 + 3 * 60 + 4)), QStringLiteral("已运行时间：1天1小时3分4秒"));
    EXPECT_EQ(UptimeText(start, start.addSecs(86400 + 2 * 3600 + 7)), QStringLiteral("已运行时间：1天2小时0分7秒"));
    EXPECT_EQ(UptimeText(start, start), QStringLiteral("已运行时间：0天0小时0分0秒"));
}

TEST_F(MainWindowTest, RunLogCaptionsCountRowsAndKindsOutsideTheTableShowNoText) {
    window->AddRunLog(RunLogKind::Started, QStringLiteral("启动服务！"));
    EXPECT_EQ(caption(0), QStringLiteral("启动[1]"));
    for (int i = 2; i <= 9; ++i)
        window->AddRunLog(RunLogKind::Notice, QStringLiteral("数据为空！"));
    window->AddRunLog(RunLogKind::Success, QStringLiteral("销售单"));
    EXPECT_EQ(caption(0), QStringLiteral("成功[10]"));
    window->AddRunLog(RunLogKind(7), QStringLiteral("x"));
    window->AddRunLog(RunLogKind(-1), QStringLiteral("y"));
    EXPECT_EQ(caption(1), QStringLiteral("[11]"));
    EXPECT_EQ(caption(0), QStringLiteral("[12]"));
    EXPECT_EQ(window->runLog()->row(0).picture, 0);
    EXPECT_EQ(window->runLog()->data(window->runLog()->index(0, 0), Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::blue));
    const QStringList lines = printLogText().split(QChar(0xFEFF), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_TRUE(lines[9].startsWith(QStringLiteral("状态：成功[10]\t类别：\t单号/编号：\t时间：")));
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("状态：[12]\t")));
}

TEST_F(MainWindowTest, CheckEntriesUpdateTheirRowAndWriteOnce) {
    Current.CurBillType = QStringLiteral("销售");
    Current.CurAccountName = QStringLiteral("甲");
    window->AddRunLog(RunLogKind::Check, QStringLiteral("第一次"));
    window->AddRunLog(RunLogKind::Notice, QStringLiteral("别的"));
    window->AddRunLog(RunLogKind::Check, QStringLiteral("第二次"));
    ASSERT_EQ(window->runLog()->rowCount(), 2);
    const auto& check = window->runLog()->row(1);
    EXPECT_EQ(check.texts[0], QStringLiteral("检测[1]"));
    EXPECT_EQ(check.picture, 7);
    EXPECT_EQ(check.texts[1], QString());
    EXPECT_EQ(check.texts[4], QString());
    EXPECT_EQ(check.texts[6], QStringLiteral("第二次"));
    EXPECT_EQ(printLogText().count(QChar(0xFEFF)), 2);
}

TEST_F(MainWindowTest, SortByTimeFlipsAndNewEntriesStillGoOnTop) {
    const QStringList times = {QStringLiteral("2026-01-01 10:00:00"), QStringLiteral("2026-01-01 09:00:00"),
                               QStringLiteral("2026-01-02 08:00:00")};
    for (const QString& t : times) {
        RunLogModel::Row row;
        row.texts = {QStringLiteral("x"), {}, {}, t, {}, {}, t};
        window->runLog()->insertTop(row);
    }
    window->onRunLogHeaderClicked(3);
    EXPECT_EQ(window->runLog()->row(0).texts[3], times[2]); // newest first
    EXPECT_EQ(window->runLog()->row(2).texts[3], times[1]);
    window->onRunLogHeaderClicked(3);
    EXPECT_EQ(window->runLog()->row(0).texts[3], times[1]); // oldest first
    window->AddRunLog(RunLogKind::Stopped, QStringLiteral("停止服务！"));
    EXPECT_EQ(window->runLog()->row(0).texts[6], QStringLiteral("停止服务！"));
    EXPECT_EQ(RunLogModel::compareText(QStringLiteral("abc"), QStringLiteral("ABD")), -1);
    EXPECT_EQ(RunLogModel::compareText(QStringLiteral("ä"), QStringLiteral("Ä")), 1);
}

TEST_F(MainWindowTest, PrintLogLineBytes) {
    Current.CurBillType = QStringLiteral("销售单");
    Current.CurBillCode = QStringLiteral("XS-001");
    Current.CurAccountName = QStringLiteral("演示账套");
    Current.CurChannelName = QStringLiteral("前台");
    window->AddRunLog(RunLogKind::Success, QStringLiteral("A4销售单"));
    const QByteArray bytes = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("PrintLog")));
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE"));
    const QString time = window->runLog()->row(0).texts[3];
    const QString expected = QStringLiteral("状态：成功[1]\t类别：销售单\t单号/编号：XS-001\t时间：") + time +
                             QStringLiteral("\t账套：演示账套\t通道：前台\t说明：A4销售单\r\n");
    EXPECT_EQ(bytes.mid(2), QByteArray(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2));
}

// A bill number or style name from the server can neither split the line nor shift its columns.
TEST_F(MainWindowTest, PrintLogFieldsFromTheServerStayInTheirColumns) {
    Current.CurBillCode = QStringLiteral("XS\t001\r\n状态：伪造");
    window->AddRunLog(RunLogKind::Success, QStringLiteral("样式\n二"));
    const QByteArray bytes = folder.read(qrx::test::TestFolder::todayLog(QStringLiteral("PrintLog")));
    const QString line =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), bytes.size() / 2 - 1);
    EXPECT_EQ(line.count(QStringLiteral("\r\n")), 1);
    EXPECT_TRUE(line.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(line.count(QLatin1Char('\t')), 6);
    EXPECT_TRUE(line.contains(QStringLiteral("\t单号/编号：XS\\t001\\r\\n状态：伪造\t"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("\t说明：样式\\n二\r\n"))) << line.toStdString();
}

TEST_F(MainWindowTest, EntryStaysInTheListWhenThePrintLogCannotBeWritten) {
    folder.write(QStringLiteral("PrintLog"), "not a folder");
    window->AddRunLog(RunLogKind::Started, QStringLiteral("启动服务！"));
    EXPECT_EQ(window->runLog()->rowCount(), 1);
}

TEST_F(MainWindowTest, DownloadedUpdaterExitsWithoutTheQuestion) {
    Update.UpdaterPath = folder.file(QStringLiteral("QrxUpgrader.exe"));
    folder.write(QStringLiteral("QrxUpgrader.exe"), "updater");
    const struct {
        bool idle;
        int questions;
    } cases[] = {{true, 1}, {false, 0}}; // an updater file alone, and one downloaded in this run
    for (const auto& c : cases) {
        window = std::make_unique<TFrm_Main>(&serviceJobs); // an exit runs once per window
        Update.UpdateIdle = c.idle;
        messages.questions.clear();
        messages.answer = true;
        window->exitAction->trigger();
        EXPECT_EQ(messages.questions.size(), c.questions) << c.idle;
        EXPECT_TRUE(exitEndsTheMessageLoop()) << c.idle;
        EXPECT_EQ(window->UpdaterDue(), !c.idle); // main starts it once the process has ended
    }
    Update.UpdateIdle = true;
}

TEST_F(MainWindowTest, StyleCountIndicatorCanBeSeenOnTheToolBar) {
    window->show();
    QWidget* bar = window->styleSyncIndicator->parentWidget();
    const QRect area = window->styleSyncIndicator->geometry();
    const QImage idle = bar->grab(area).toImage();
    window->styleSyncIndicator->setVisible(true);
    window->styleSyncIndicator->setAnimate(true);
    const QImage busy = bar->grab(area).toImage();
    window->styleSyncIndicator->setAnimate(false);
    EXPECT_GT(qrx::test::DifferingPixels(idle, busy), area.width() * area.height() / 10);
}

TEST_F(MainWindowTest, AStopThatTimedOutShowsAStoppedServiceOnly) {
    Service.ServiceState = ServicePhase::Running;
    Service.ServiceStatusText = QStringLiteral("已启动服务");
    Current.CurAccountName = QStringLiteral("演示账套");
    Current.CurChannelName = QStringLiteral("前台打印");
    window->ShowStatusBar();
    window->StatusMarker = QStringLiteral("●●●");
    window->ShowRunningStatus();
    EXPECT_EQ(window->statusPanel(2), QStringLiteral("状态：已启动服务[运行中●●●]"));
    EXPECT_EQ(window->statusPanel(3), QStringLiteral("账套：演示账套"));
    EXPECT_EQ(window->statusPanel(4), QStringLiteral("通道：前台打印"));

    // The stop job gave up waiting: the loop still holds its channel and reports one more pass when its poll
    // returns.
    Service.ServiceState = ServicePhase::Stopped;
    Service.ServiceStatusText = QStringLiteral("已停止服务");
    window->ShowStatusBar();
    window->ShowRunningStatus();
    EXPECT_EQ(window->statusPanel(2), QStringLiteral("状态：已停止服务"));
    EXPECT_EQ(window->statusPanel(3), QStringLiteral("账套："));
    EXPECT_EQ(window->statusPanel(4), QStringLiteral("通道："));
}
