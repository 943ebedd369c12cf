/*
 * Tests ShowWaitOverlay, which lays a shade over a host widget with a TFrm_WaitLoading1 panel on
 * top. Both stay recorded in WaitOverlayBox and WaitOverlayShade until hidden. Showing disables
 * the menus of the window set by SetApplicationMainForm, and hiding enables them again; with no
 * main form, no menu is touched. The tests check the panel size against the host, the close
 * button, the animated dots, where the text and spinner are drawn, and that keys stop reaching the
 * host while the overlay shows.
 */
#include "WidgetProbes.h"
#include "core/ui/MainFormUi.h"
#include "core/ui/TFrm_WaitLoading1.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds three nested menus with a plain action at the fourth level and registers the window as
// the main form; the destructor clears it so later tests run without one.
struct MenuFixture {
    QMainWindow main;
    QAction* level1;
    QAction* level2;
    QAction* level3;
    QAction* level4;
    MenuFixture() {
        QMenu* top = main.menuBar()->addMenu(QStringLiteral("系统"));
        level1 = top->menuAction();
        QMenu* sub = top->addMenu(QStringLiteral("二"));
        level2 = sub->menuAction();
        QMenu* subsub = sub->addMenu(QStringLiteral("三"));
        level3 = subsub->menuAction();
        level4 = subsub->addAction(QStringLiteral("四"));
        main.resize(900, 600);
        SetApplicationMainForm(&main);
    }
    ~MenuFixture() { SetApplicationMainForm(nullptr); }
};

} // namespace

TEST(WaitOverlay, SmallHostsShrinkThePanel) {
    // The 800x600 host gets the full 450x180 panel; the smaller hosts get the shrunken sizes
    // listed, and the shade always matches the host's rect.
    const struct {
        int w, h, panelW, panelH;
    } cases[] = {{400, 300, 320, 144}, {600, 150, 450, 75}, {800, 600, 450, 180}};
    for (const auto& c : cases) {
        QWidget host;
        host.resize(c.w, c.h);
        host.show();
        ShowWaitOverlay(&host, true, QStringLiteral("正在加载数据，请稍候......"));
        ASSERT_TRUE(WaitOverlayBox);
        EXPECT_EQ(WaitOverlayBox->boxPanel->size(), QSize(c.panelW, c.panelH)) << c.w << "x" << c.h;
        EXPECT_EQ(WaitOverlayShade->geometry(), host.rect());
        ShowWaitOverlay(&host, false, QString());
        EXPECT_FALSE(WaitOverlayBox);
        EXPECT_FALSE(WaitOverlayShade);
    }
}

TEST(WaitOverlay, MenusDisabledOverThreeLevelsAndEnabledAgain) {
    MenuFixture f;
    f.main.show();
    ShowWaitOverlay(&f.main, true, QStringLiteral("x"));
    // The three menu actions are disabled, but the leaf action under them is not; hiding enables
    // them again.
    EXPECT_FALSE(f.level1->isEnabled());
    EXPECT_FALSE(f.level2->isEnabled());
    EXPECT_FALSE(f.level3->isEnabled());
    EXPECT_TRUE(f.level4->isEnabled());
    ShowWaitOverlay(&f.main, false, QString());
    EXPECT_TRUE(f.level1->isEnabled());
    EXPECT_TRUE(f.level3->isEnabled());
}

// The close button only hides the shade and panel and enables the menus. Both objects are deleted
// when the job's own hide call comes, which the QPointers see as null.
TEST(WaitOverlay, CloseButtonHidesThenTheJobsHideDeletes) {
    MenuFixture f;
    f.main.show();
    ShowWaitOverlay(&f.main, true, QStringLiteral("x"));
    QPointer<TFrm_WaitLoading1> box = WaitOverlayBox, shade = WaitOverlayShade;
    box->closeButton->click();
    EXPECT_TRUE(f.level1->isEnabled());
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(shade->isVisible());
    EXPECT_TRUE(WaitOverlayBox); // still recorded
    ShowWaitOverlay(&f.main, false, QString());
    EXPECT_FALSE(box);
    EXPECT_FALSE(shade);
}

// Each tick takes the text without its trailing dots and adds dots, one more each time up to six,
// then starts again at one; an empty label stays empty.
TEST(WaitOverlay, DotsGrowToSixThenRestart) {
    QWidget host;
    host.resize(800, 600);
    ShowWaitOverlay(&host, true, QStringLiteral("正在同步打印样式，请稍候......"));
    const QStringList expected = {QStringLiteral("."),    QStringLiteral(".."),    QStringLiteral("..."),
                                  QStringLiteral("...."), QStringLiteral("....."), QStringLiteral("......"),
                                  QStringLiteral(".")};
    for (const QString& dots : expected) {
        WaitOverlayBox->onDotTimer();
        EXPECT_EQ(WaitOverlayBox->waitTextLabel->text(), QStringLiteral("正在同步打印样式，请稍候") + dots);
    }
    WaitOverlayBox->waitTextLabel->setText(QString());
    WaitOverlayBox->onDotTimer();
    EXPECT_EQ(WaitOverlayBox->waitTextLabel->text(), QString());
    ShowWaitOverlay(&host, false, QString());
}

TEST(WaitOverlay, WithoutMainWindowNoMenuIsTouched) {
    SetApplicationMainForm(nullptr);
    QMainWindow other;
    QAction* item = other.menuBar()->addMenu(QStringLiteral("m"))->menuAction();
    QWidget host;
    ShowWaitOverlay(&host, true, QStringLiteral("正在连接服务器，请稍候......"));
    EXPECT_TRUE(item->isEnabled());
    ShowWaitOverlay(&host, false, QString());
    ShowWaitOverlay(&host, false, QString()); // hiding twice is harmless
    EXPECT_TRUE(item->isEnabled());
}

// For the 450x180 panel of an 800x600 host, the first row ends at 108, so the lowest white pixel
// must fall between rows 89 and 99 for both the short and the long text. top above 0 shows the ink
// does not reach the panel's top edge.
TEST(WaitOverlay, TextStandsAtTheBottomOfTheFirstRowAndTheIndicatorShows) {
    QWidget host;
    host.resize(800, 600);
    host.show();
    for (const QString& text :
         {QStringLiteral("正在加载数据，请稍候......"),
          QStringLiteral("正在同步打印样式，请稍候，样式较多时需要更长的时间，请不要关闭窗口......")}) {
        ShowWaitOverlay(&host, true, text);
        QWidget* panel = WaitOverlayBox->boxPanel;
        const QImage box = panel->grab().toImage();
        // The white text ink between the indicator's column (25 %) and the close button's (81 %).
        int top = box.height(), bottom = -1;
        for (int y = 0; y < box.height(); ++y)
            for (int x = box.width() * 25 / 100; x < box.width() * 81 / 100; ++x)
                if (qGray(box.pixel(x, y)) > 200) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        const int firstRowEnd = panel->height() * 60 / 100;
        EXPECT_LE(bottom, firstRowEnd - 9) << text.toStdString();
        EXPECT_GE(bottom, firstRowEnd - 9 - 10) << text.toStdString();
        EXPECT_GT(top, 0) << text.toStdString();

        const QRect ring = WaitOverlayBox->spinner->geometry();
        // The helper's count of pixels unlike that blue must exceed a tenth of the ring's area.
        EXPECT_GT(qrx::test::PixelsUnlike(panel->grab(ring).toImage(), QColor(24, 144, 255)),
                  ring.width() * ring.height() / 10);
        ShowWaitOverlay(&host, false, QString());
    }
}

// While the overlay shows, typed text, the F5 shortcut and Escape are all kept from the dialog;
// after hiding, text and F5 work again and Escape closes it.
TEST(WaitOverlay, KeysDoNotReachTheWindowUnderIt) {
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* refresh = new QAction(&dialog);
    refresh->setShortcut(Qt::Key_F5);
    dialog.addAction(refresh);
    int refreshed = 0;
    QObject::connect(refresh, &QAction::triggered, &dialog, [&] { ++refreshed; });
    dialog.resize(500, 400);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();

    ShowWaitOverlay(&dialog, true, QStringLiteral("正在删除数据，请稍候......"));
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_F5);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(refreshed, 0);

    ShowWaitOverlay(&dialog, false, QString());
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_F5);
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_EQ(refreshed, 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}
