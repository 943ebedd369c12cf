#include "MainFormUi.h"
#include "TFrm_WaitLoading1.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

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
    const struct {
        int w, h, panelW, panelH;
    } cases[] = {{400, 300, 320, 144}, {600, 150, 450, 75}, {800, 600, 450, 180}};
    for (const auto& c : cases) {
        QWidget host;
        host.resize(c.w, c.h);
        host.show();
        ShowWaitOverlay(&host, true, QStringLiteral("正在加载数据，请稍候......"));
        ASSERT_TRUE(WaitOverlayBox);
        EXPECT_EQ(WaitOverlayBox->GridPanel1->size(), QSize(c.panelW, c.panelH)) << c.w << "x" << c.h;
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
    EXPECT_FALSE(f.level1->isEnabled());
    EXPECT_FALSE(f.level2->isEnabled());
    EXPECT_FALSE(f.level3->isEnabled());
    EXPECT_TRUE(f.level4->isEnabled());
    ShowWaitOverlay(&f.main, false, QString());
    EXPECT_TRUE(f.level1->isEnabled());
    EXPECT_TRUE(f.level3->isEnabled());
}

TEST(WaitOverlay, CloseButtonHidesThenTheJobsHideDeletes) {
    MenuFixture f;
    f.main.show();
    ShowWaitOverlay(&f.main, true, QStringLiteral("x"));
    QPointer<TFrm_WaitLoading1> box = WaitOverlayBox, shade = WaitOverlayShade;
    box->SpeedButton1->click();
    EXPECT_TRUE(f.level1->isEnabled());
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(shade->isVisible());
    EXPECT_TRUE(WaitOverlayBox); // still recorded
    ShowWaitOverlay(&f.main, false, QString());
    EXPECT_FALSE(box);
    EXPECT_FALSE(shade);
}

TEST(WaitOverlay, DotsGrowToSixThenRestart) {
    QWidget host;
    host.resize(800, 600);
    ShowWaitOverlay(&host, true, QStringLiteral("正在同步打印样式，请稍候......"));
    const QStringList expected = {QStringLiteral("."),    QStringLiteral(".."),    QStringLiteral("..."),
                                  QStringLiteral("...."), QStringLiteral("....."), QStringLiteral("......"),
                                  QStringLiteral(".")};
    for (const QString& dots : expected) {
        WaitOverlayBox->Timer_RunTimer();
        EXPECT_EQ(WaitOverlayBox->LB_Content->text(), QStringLiteral("正在同步打印样式，请稍候") + dots);
    }
    WaitOverlayBox->LB_Content->setText(QString());
    WaitOverlayBox->Timer_RunTimer();
    EXPECT_EQ(WaitOverlayBox->LB_Content->text(), QString());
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
