// The operator's windows on a real X display with a window manager and a tray host (run through with_desktop):
// the main window, the server connection dialog, the channel list and the style list against the reference
// server. Each is shot into the build folder (screens/) and checked for a filled layout that nothing cuts.
#include "RecordingMessages.h"
#include "ServerProcess.h"
#include "StationSetup.h"
#include "TestFolder.h"
#include "WidgetProbes.h"
#include "app/ClientApp.h"
#include "core/AppState.h"
#include "core/shared/QtTranslations.h"
#include "core/ui/TFrm_WaitLoading1.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>

using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

QString shotFolder() {
    const QString configured = qEnvironmentVariable("QRX_SCREENS_DIR");
    return configured.isEmpty() ? QDir::current().filePath(QStringLiteral("screens")) : configured;
}

bool insideScrollArea(const QWidget* widget, const QWidget* window) {
    for (const QWidget* p = widget->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

QString describe(const QWidget* w) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() +
           QStringLiteral(" \"") + text + QLatin1Char('"');
}

// The window with the frame its window manager put around it, as the manager announces it on the window
// (_NET_FRAME_EXTENTS: left, right, top, bottom); nothing while it has not framed it. Qt's own frameGeometry() can
// keep margins it read while the manager was still building the frame (a 1x1 frame, or none) on a busy machine.
std::optional<QRect> managedFrame(const QWidget* window) {
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return window->geometry();
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return std::nullopt;
    const QByteArray out = xprop.readAllStandardOutput();
    const QList<QByteArray> extents = out.mid(out.indexOf('=') + 1).split(',');
    if (!out.contains('=') || extents.size() != 4)
        return std::nullopt;
    const auto extent = [&](int i) { return extents[i].trimmed().toInt(); };
    return window->geometry().adjusted(-extent(0), -extent(2), extent(1), extent(3));
}

QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What a window's layout gets wrong: the window beyond the screen's work area, a control beyond the window or its
// parent, a text larger than its control.
QStringList layoutFaults(QWidget* window, const QRect& frame) {
    QStringList faults;
    const QRect work = window->screen()->availableGeometry();
    if (!work.contains(frame))
        faults << QStringLiteral("window %1 leaves the work area %2").arg(describe(frame), describe(work));
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || insideScrollArea(w, window) || w->size().isEmpty())
            continue;
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!window->rect().contains(inWindow) || !w->parentWidget()->rect().contains(w->geometry()))
            faults << describe(w) + QStringLiteral(" is cut by the edge of its window or parent");
        const QFontMetrics metrics(w->font());
        if (const auto* label = qobject_cast<const QLabel*>(w);
            label && !label->text().isEmpty() && label->textFormat() != Qt::RichText) {
            const QSize need = label->wordWrap() ? QSize(0, label->heightForWidth(label->width()))
                                                 : metrics.size(Qt::TextShowMnemonic, label->text()) +
                                                       QSize(label->frameWidth() * 2, label->frameWidth() * 2);
            if (need.width() > label->width() || need.height() > label->height())
                faults << describe(w) + QStringLiteral(" needs %1x%2, has %3x%4")
                                            .arg(need.width())
                                            .arg(need.height())
                                            .arg(label->width())
                                            .arg(label->height());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty()) {
            const auto* tool = qobject_cast<const QToolButton*>(w);
            const bool beside = !tool || tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
            const QSize text = metrics.size(Qt::TextShowMnemonic, button->text());
            const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int width = text.width() + (beside ? iconWidth : 0);
            if (width > button->width() || text.height() > button->height())
                faults << describe(w) + QStringLiteral(" text needs %1 wide, has %2x%3")
                                            .arg(width)
                                            .arg(button->width())
                                            .arg(button->height());
        }
    }
    return faults;
}

// The window as the screen shows it, frame included, saved as screens/<name>.png; faults of the picture itself.
QStringList shoot(QWidget* window, const QRect& frame, const QString& name) {
    QStringList faults;
    const QImage shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    QDir().mkpath(shotFolder());
    shot.save(QDir(shotFolder()).filePath(name + QStringLiteral(".png")));
    // A drawn window has many colours and much that differs from its background.
    const QPoint inside = window->mapToGlobal(QPoint(2, 2)) - frame.topLeft();
    const QColor background = shot.pixelColor(inside);
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    if (colours.size() < 16)
        faults << QStringLiteral("only %1 colours: an empty window").arg(colours.size());
    if (qrx::test::PixelsUnlike(shot, background) < shot.width() * shot.height() / 50)
        faults << QStringLiteral("almost nothing drawn on the background");
    return faults;
}

// A dialog stands centred on the main window (within half a title bar: the frame is not known before the first
// showing) unless the work area's edge holds it back.
QStringList placementFaults(const QWidget* dialog, const QRect& frame, const QWidget* main) {
    const QRect work = dialog->screen()->availableGeometry();
    const std::optional<QRect> mainFrame = managedFrame(main);
    if (!mainFrame)
        return {QStringLiteral("the main window has no frame")};
    const QPoint offset = frame.center() - mainFrame->center();
    const bool heldX = frame.left() == work.left() || frame.right() == work.right();
    const bool heldY = frame.top() == work.top() || frame.bottom() == work.bottom();
    if ((std::abs(offset.x()) > 14 && !heldX) || (std::abs(offset.y()) > 14 && !heldY))
        return {QStringLiteral("not centred on the main window: off by %1, %2").arg(offset.x()).arg(offset.y())};
    return {};
}

// Waits for a window to be on screen with nothing of its own still loading, then shoots and checks it.
QStringList settleAndCheck(QWidget* window, const QString& name, const QWidget* centredOn = nullptr) {
    const auto idle = [window] {
        if (WaitOverlayBox)
            return false;
        const auto indicators = window->findChildren<ActivityIndicator*>();
        return std::none_of(indicators.begin(), indicators.end(),
                            [](const ActivityIndicator* a) { return a->isVisible(); });
    };
    if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitFor(idle, 20000))
        return {name + QStringLiteral(": never settled")};
    // The window manager frames a window some time after it is shown (long on a busy machine), then places and sizes
    // it: shoot once it is framed and has held still for a while, painted at that size.
    if (!QTest::qWaitFor([window] { return managedFrame(window).has_value(); }, 20000))
        return {name + QStringLiteral(": no window frame: the window manager does not manage it")};
    QRect last = window->geometry();
    for (int still = 0; still < 5;) {
        QTest::qWait(100);
        const QRect now = window->geometry();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    window->repaint(); // drawn and flushed to the X server before the shot reads it back
    const std::optional<QRect> frame = managedFrame(window);
    if (!frame)
        return {name + QStringLiteral(": lost its window frame")};
    QStringList faults = shoot(window, *frame, name) + layoutFaults(window, *frame);
    if (centredOn)
        faults += placementFaults(window, *frame, centredOn);
    for (QString& f : faults)
        f.prepend(name + QStringLiteral(": "));
    return faults;
}

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X display with a window manager: run through with_desktop (tests/support)";
        InstallQtTranslations();
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        const QString source = qEnvironmentVariable("QRX_SOURCE_DIR");
        QFile demo(source + QStringLiteral("/data/demo/templates/sales_a4.fr3"));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        folder.write(QStringLiteral("Print/sales_a4.fr3"), demo.readAll());
        folder.write(QStringLiteral("config.ini"), "[Other]\r\nMoreSoft=1\r\nPrintPreview=1\r\ncreaterightmenu=0\r\n");
        // Two channels on which the server holds no bills: the running service prints nothing, so no preview
        // window stands over the windows shot here (nor waits there for an operator the test does not play).
        qrx::test::ConfigureServer(folder, server.port());
        folder.sql(QStringLiteral("cltconcfg.db"),
                   QStringLiteral("insert into printwaycfg values (1,1,'演示账套',98,'空通道一',0,1),"
                                  "(2,1,'演示账套',99,'空通道二',0,1)"));
        folder.sql(QStringLiteral("cltprintcfg.db"),
                   QStringLiteral("insert into printcfg (RecID,stylename,DefaultName,MydefineName,PrintFile,flag1,"
                                  "flag2,qty,remark,postdatetime,postop) values (1,'A4销售单','销售单','销售单',"
                                  "'sales_a4.fr3',0,0,2,'演示样式','2026-12-14 09:20:32','管理员')"));
    }

    qrx::test::RecordingMessages messages{false};
    TestFolder folder;
    ServerProcess server;
};

} // namespace

TEST_F(ScreensTest, MainWindowAndDialogsAreFilledAndUncut) {
    ClientApp client;
    ASSERT_TRUE(client.start());
    TFrm_Main* main = client.mainWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return Service.ServiceState == ServicePhase::Running; }, 20000));
    const QStringList running = settleAndCheck(main, QStringLiteral("main-window"));
    EXPECT_TRUE(running.isEmpty()) << running.join(QLatin1Char('\n')).toStdString();

    // The dialogs are refused while the service runs.
    main->serviceButton->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Service.ServiceState == ServicePhase::Stopped && !WaitOverlayBox && !client.serviceStillRunning();
        },
        30000));
    const QStringList stopped = settleAndCheck(main, QStringLiteral("main-window-stopped"));
    EXPECT_TRUE(stopped.isEmpty()) << stopped.join(QLatin1Char('\n')).toStdString();

    const struct {
        QToolButton* button;
        const char* dialog;
        const char* shot;
    } dialogs[] = {{main->serverConfigButton, "TFrm_Clt_ConCfg", "connection-dialog"},
                   {main->channelsButton, "TFrm_AA_PrintWayList", "channel-list"},
                   {main->stylesButton, "TFrm_PR_PrintCfgList", "style-list"}};
    for (const auto& d : dialogs) {
        QStringList faults;
        bool seen = false;
        const auto watcher = qrx::test::WhenModal([&](QWidget* modal) {
            if (seen || modal->objectName() != QLatin1String(d.dialog))
                return false; // "seen": the check below waits in a nested loop where this timer fires again
            seen = true;
            faults = settleAndCheck(modal, QString::fromLatin1(d.shot), main);
            modal->close();
            return true;
        });
        d.button->click();
        EXPECT_TRUE(seen) << d.dialog;
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}
