// What the operator's hands and eyes meet on a real X display (run through with_desktop: Xvfb, openbox, a tray
// host): keys are typed into the real windows with xdotool and the windows are read back from the screen.
#include "ServerProcess.h"
#include "StationSetup.h"
#include "TestFolder.h"
#include "WidgetProbes.h"
#include "app/ClientApp.h"
#include "core/AppState.h"
#include "core/StatusIcons.h"
#include "core/shared/Messages.h"
#include "core/shared/QtTranslations.h"
#include "core/ui/TFrm_Clt_ConCfg.h"
#include "core/ui/TFrm_Main.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "core/ui/WidgetMessagesUi.h"
#include "setup/GridView.h"
#include "setup/MaintenanceDialogs.h"
#include "setup/TFrm_AA_PrintWayEdit1.h"
#include "setup/TFrm_AA_PrintWayList.h"
#include "setup/TFrm_About.h"
#include "setup/TFrm_PR_PrintCfgList.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

// xdotool on this display; the event loop runs meanwhile, so the window manager's activation reaches the window.
bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Keys into a window as the operator types them: the window made active first, each key handled before the next.
void typeInto(const QWidget* window, const QStringList& keys) {
    const QString id = QString::number(window->winId());
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    (void)QTest::qWaitFor([window] { return window->isActiveWindow(); }, 5000);
    for (const QString& key : keys) {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
        QTest::qWait(150);
    }
}

// A widget as the screen shows it.
QImage onScreen(const QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// Pairs of neighbouring pixels with a hard step between them (more than 160 in some channel). A picture drawn at
// 1x and stretched to 2x has none: smooth stretching halves every step.
int hardSteps(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const auto step = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    int n = 0;
    for (int y = 0; y + 1 < image.height(); ++y)
        for (int x = 0; x + 1 < image.width(); ++x) {
            n += step(image.pixel(x, y), image.pixel(x + 1, y)) > 160;
            n += step(image.pixel(x, y), image.pixel(x, y + 1)) > 160;
        }
    return n;
}

// What a widget would look like drawn at 1x and stretched to the screen's scale.
QImage stretchedFromOneX(QWidget* w, qreal scale) {
    QPixmap one(w->size());
    one.setDevicePixelRatio(1.0);
    w->render(&one);
    return one.toImage().scaled(w->size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool settled(const QWidget* window) {
    if (WaitOverlayBox)
        return false;
    const auto indicators = window->findChildren<ActivityIndicator*>();
    return std::none_of(indicators.begin(), indicators.end(),
                        [](const ActivityIndicator* a) { return a->isVisible(); });
}

class OperatorDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X display with a window manager: run through with_desktop (tests/support)";
        InstallQtTranslations();
        InstallMessageService(&messages);
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        folder.write(QStringLiteral("config.ini"), "[Other]\r\nMoreSoft=1\r\nPrintPreview=1\r\ncreaterightmenu=0\r\n");
        // Channels on which the server holds no bills: the service prints nothing while the windows are tried.
        qrx::test::ConfigureServer(folder, server.port());
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into printwaycfg values (1,1,'演示账套',97,'空通道一',0,1),"
                                  "(2,1,'演示账套',98,'空通道二',0,1),(3,1,'演示账套',99,'空通道三',0,1)"));
        for (int id = 1; id <= 3; ++id)
            folder.sql(QStringLiteral("cltprintcfg.db"),
                       QStringLiteral("insert into printcfg (RecID,stylename,DefaultName,MydefineName,PrintFile,flag1,"
                                      "flag2,qty,remark,postdatetime,postop) values (%1,'A4销售单%1','销售单','销售单',"
                                      "'sales_a4.fr3',0,0,2,'演示样式','2026-12-14 09:20:32','管理员')")
                           .arg(id));
    }
    void TearDown() override { InstallMessageService(nullptr); }

    // The client started, its service stopped, so that the dialogs open.
    TFrm_Main* startStopped() {
        if (!client.start())
            return nullptr;
        TFrm_Main* main = client.mainWindow();
        if (!QTest::qWaitFor([] { return Service.ServiceState == ServicePhase::Running; }, 20000))
            return nullptr;
        main->serviceButton->click();
        if (!QTest::qWaitFor(
                [&] {
                    return Service.ServiceState == ServicePhase::Stopped && !WaitOverlayBox &&
                           !client.serviceStillRunning();
                },
                30000))
            return nullptr;
        return main;
    }

    // Opens a dialog with a button and runs the check on it once it has loaded; the check closes it.
    template <typename Dialog> bool withDialog(QAbstractButton* opener, const std::function<void(Dialog&)>& check) {
        return withDialog<Dialog>([opener] { opener->click(); }, check);
    }
    template <typename Dialog>
    bool withDialog(const std::function<void()>& open, const std::function<void(Dialog&)>& check) {
        bool seen = false;
        const auto watcher = qrx::test::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<Dialog*>(modal);
            if (seen || !dialog)
                return false;
            seen = true;
            if (QTest::qWaitForWindowActive(dialog) && QTest::qWaitFor([&] { return settled(dialog); }, 20000))
                check(*dialog);
            else
                ADD_FAILURE() << "the dialog never settled";
            dialog->close();
            return true;
        });
        open();
        return seen;
    }

    WidgetMessages messages;
    TestFolder folder;
    ServerProcess server;
    ClientApp client;
};

// Enter answers 是 in a question box; Esc and the window's close button (Alt+F4) leave it open.
TEST_F(OperatorDesktopTest, EnterAnswersYesInEveryQuestion) {
    const QString questions[] = {QStringLiteral("是否确定退出系统？"), QStringLiteral("是否确定删除？"),
                                 QStringLiteral("是否确定可同步打印样式？"),
                                 QStringLiteral("是否确定强制同步打印样式？确定后将覆盖当前所有样式，请慎重！"),
                                 QStringLiteral("文件名已存在，是否覆盖？")};
    for (const QString& question : questions) {
        SCOPED_TRACE(question.toStdString());
        bool seen = false, openAfterEscAndClose = false;
        const auto watcher = qrx::test::WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (seen || !box || !QTest::qWaitForWindowActive(box))
                return false;
            seen = true;
            typeInto(box, {QStringLiteral("Escape"), QStringLiteral("alt+F4")});
            openAfterEscAndClose = box->isVisible();
            typeInto(box, {QStringLiteral("Return")});
            return true;
        });
        EXPECT_TRUE(AskQuestion(question));
        EXPECT_TRUE(seen);
        EXPECT_TRUE(openAfterEscAndClose);
    }
}

// Tab and Shift+Tab leave a grid for the window's other controls and never move the ticked row; the arrow keys
// move within the grid. The columns keep their designed widths, the last one taking what is left.
TEST_F(OperatorDesktopTest, TabLeavesTheGridsAndColumnsKeepTheirWidths) {
    TFrm_Main* main = startStopped();
    ASSERT_TRUE(main);
    const auto tryGrid = [&](GridView& grid, const std::vector<int>& widths) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid.rowCountInView() == 3; }, 20000));
        QWidget* window = grid.window();
        grid.selectOnlyRow(0); // row 1 ticked
        grid.setFocus(Qt::MouseFocusReason);
        QStringList focusPath;
        for (int i = 0; i < 5; ++i) {
            typeInto(window, {QStringLiteral("Tab")});
            focusPath << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        EXPECT_EQ(grid.selectedRowIndexes(), QList<int>({0})) << "five Tabs moved the tick";
        EXPECT_NE(focusPath.value(0).toStdString(), grid.objectName().toStdString()) << "Tab stayed in the grid";
        EXPECT_GE(QSet<QString>(focusPath.begin(), focusPath.end()).size(), 2)
            << focusPath.join(QLatin1Char(',')).toStdString();
        grid.setFocus(Qt::MouseFocusReason);
        typeInto(window, {QStringLiteral("shift+Tab")});
        EXPECT_NE(QApplication::focusWidget(), &grid) << "Shift+Tab stayed in the grid";
        EXPECT_EQ(grid.selectedRowIndexes(), QList<int>({0}));
        grid.setFocus(Qt::MouseFocusReason);
        typeInto(window, {QStringLiteral("Down")});
        EXPECT_EQ(grid.focusedRow(), 1) << "the arrow key does not move within the grid";

        int lastVisible = -1, used = 0;
        for (int c = 0; c < int(widths.size()); ++c)
            if (!grid.isColumnHidden(c))
                lastVisible = c;
        for (int c = 0; c < lastVisible; ++c) {
            EXPECT_EQ(grid.columnWidth(c), widths[size_t(c)]) << "column " << c;
            used += grid.columnWidth(c);
        }
        EXPECT_EQ(grid.columnWidth(lastVisible),
                  std::max(widths[size_t(lastVisible)], grid.viewport()->width() - used));
        // No text wraps onto a second line.
        EXPECT_LT(grid.rowHeight(0), 2 * grid.fontMetrics().height());
        QImage shot = onScreen(window);
        shot.save(QDir::current().filePath(window->objectName() + QStringLiteral("-keys.png")));
    };
    EXPECT_TRUE(withDialog<TFrm_AA_PrintWayList>(main->channelsButton, [&](TFrm_AA_PrintWayList& list) {
        tryGrid(*list.channelGrid, {168, 120, 90, 90});
    }));
    EXPECT_TRUE(withDialog<TFrm_PR_PrintCfgList>(main->stylesButton, [&](TFrm_PR_PrintCfgList& list) {
        tryGrid(*list.styleGrid, {200, 160, 200, 200, 120, 80, 120});
    }));
    // The run log: Tab leaves it too.
    main->runLogView->setFocus(Qt::MouseFocusReason);
    typeInto(main, {QStringLiteral("Tab")});
    EXPECT_NE(QApplication::focusWidget(), main->runLogView);
}

// The channel editor opens with the focus frame already drawn around the channel box: the box looks the same
// before and after a Tab away and back.
TEST_F(OperatorDesktopTest, ChannelEditorShowsItsFocusFrameAtOnce) {
    TFrm_Main* main = startStopped();
    ASSERT_TRUE(main);
    EXPECT_TRUE(withDialog<TFrm_AA_PrintWayList>(main->channelsButton, [&](TFrm_AA_PrintWayList& list) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.channelGrid->rowCountInView() == 3; }, 20000));
        list.channelGrid->selectOnlyRow(0);
        EXPECT_TRUE(withDialog<TFrm_AA_PrintWayEdit1>(list.editButton, [&](TFrm_AA_PrintWayEdit1& editor) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor.channelBox->hasFocus(); }, 10000));
            QTest::qWait(200);
            const QImage opened = onScreen(editor.channelBox);
            typeInto(&editor, {QStringLiteral("Tab"), QStringLiteral("shift+Tab")});
            ASSERT_TRUE(editor.channelBox->hasFocus());
            QTest::qWait(200);
            const QImage afterTab = onScreen(editor.channelBox);
            opened.save(QDir::current().filePath(QStringLiteral("channel-editor-opened.png")));
            afterTab.save(QDir::current().filePath(QStringLiteral("channel-editor-tabbed.png")));
            EXPECT_EQ(qrx::test::DifferingPixels(opened, afterTab), 0) << "no focus frame until the first Tab";
        }));
    }));
}

// A message box raised over the borderless connection dialog shows the program's icon in its title.
TEST_F(OperatorDesktopTest, MessageBoxesOverTheConnectionDialogCarryTheProgramIcon) {
    TFrm_Main* main = startStopped();
    ASSERT_TRUE(main);
    const QImage programIcon = StatusIcons::application().pixmap(32).toImage();
    bool boxSeen = false;
    EXPECT_TRUE(withDialog<TFrm_Clt_ConCfg>(main->serverConfigButton, [&](TFrm_Clt_ConCfg& dialog) {
        dialog.versionEdit->setText(QStringLiteral("abc"));
        const auto watcher = qrx::test::WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (boxSeen || !box || !QTest::qWaitForWindowExposed(box))
                return false;
            boxSeen = true;
            EXPECT_EQ(box->windowIcon().pixmap(32).toImage(), programIcon);
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), QString::number(box->winId()), QStringLiteral("_NET_WM_ICON")});
            EXPECT_TRUE(xprop.waitForFinished(10000));
            const QByteArray out = xprop.readAllStandardOutput();
            EXPECT_TRUE(out.contains("=")) << "the window manager gets no icon: " << out.toStdString();
            box->accept();
            return true;
        });
        dialog.connectButton->click();
    }));
    EXPECT_TRUE(boxSeen);
}

// On a screen at scale 2 (QT_SCALE_FACTOR=2) every picture is drawn at the screen's resolution: the connection
// dialog's picture, the about box's banner, the tool-bar pictures. Run by the OperatorDesktopAtScale2 test.
TEST_F(OperatorDesktopTest, PicturesAreSharpAtScale2) {
    TFrm_Main* main = startStopped();
    ASSERT_TRUE(main);
    if (main->devicePixelRatio() < 2)
        GTEST_SKIP() << "the screen is not at scale 2";
    // Only the picture's own drawing counts: captions laid over it are text, sharp in any case.
    const auto expectSharp = [](QWidget* picture, const char* what) {
        QRect own = picture->rect();
        for (const QWidget* child : picture->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                own.setTop(std::max(own.top(), child->geometry().bottom() + 1));
        const QImage shot = onScreen(picture);
        ASSERT_EQ(shot.size(), picture->size() * 2) << what;
        shot.save(QDir::current().filePath(QString::fromLatin1(what) + QStringLiteral("-scale2.png")));
        const QRect area(own.topLeft() * 2, own.size() * 2);
        const int sharp = hardSteps(shot.copy(area));
        const int stretched = hardSteps(stretchedFromOneX(picture, 2).copy(area));
        EXPECT_GT(sharp, 40) << what;
        EXPECT_GT(sharp, 4 * stretched) << what << ": drawn at 1x and stretched (" << sharp << " hard steps against "
                                        << stretched << ")";
    };
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main) && QTest::qWaitForWindowActive(main));
    QTest::qWait(300);
    main->repaint();
    expectSharp(main->serviceButton, "tool-button");
    expectSharp(main->exitButton, "exit-button");
    EXPECT_TRUE(withDialog<TFrm_Clt_ConCfg>(main->serverConfigButton, [&](TFrm_Clt_ConCfg& dialog) {
        expectSharp(dialog.pictureLabel, "connection-picture");
    }));
    EXPECT_TRUE(withDialog<TFrm_About>([main] { OpenAbout(main); },
                                       [&](TFrm_About& about) { expectSharp(about.bannerLabel, "about-banner"); }));
}

} // namespace
