/*
 * Checks the about box. Its version line is rebuilt from the build number and the server's two
 * database versions each time the box is shown, and only Esc closes it. Clicking either address
 * copies it to the clipboard and hands it to the desktop, where UrlRecorder catches it instead of
 * a browser. Each test starts from resetAppState so that globals set in one test do not carry into
 * the next.
 */
#include "core/AppState.h"
#include "setup/LinkLabel.h"
#include "setup/TFrm_About.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Records the addresses the desktop would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Routes the three schemes to the open slot. The destructor unregisters them, so handlers
    // never outlive the recorder.
    UrlRecorder() {
        for (const char* scheme : {"http", "https", "tencent"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"http", "https", "tencent"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QStringList opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }
};

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override { resetAppState(); }
};

TEST_F(AboutBoxTest, VersionLineShowsTheServerDatabaseVersionsOfTheMomentItOpens) {
    Program.BuildNo = 2026110501;
    Server.SrvActDbVer = 1;
    Server.SrvSysDbVer = 5;
    TFrm_About box;
    box.show();
    // A1 and S5 come from SrvActDbVer 1 and SrvSysDbVer 5. After SrvSysDbVer changes, showing the
    // box again gives S7.
    EXPECT_EQ(box.versionLabel->text(), QStringLiteral("V1.3(Build2026110501)[A1-S5]Windows64位"));
    EXPECT_EQ(box.copyrightLabel->text(), Program.CopyrightLong.get());
    box.hide();
    Server.SrvSysDbVer = 7; // a connection made meanwhile
    box.show();
    EXPECT_EQ(box.versionLabel->text(), QStringLiteral("V1.3(Build2026110501)[A1-S7]Windows64位"));
}

TEST_F(AboutBoxTest, EscClosesOtherKeysDoNothing) {
    TFrm_About box;
    box.show();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_A})
        QTest::keyClick(&box, key);
    EXPECT_TRUE(box.isVisible());
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBoxTest, ClickingAnAddressCopiesAndOpensIt) {
    UrlRecorder urls;
    TFrm_About box;
    box.show();
    QTest::mouseClick(box.siteLink, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Program.OfficialSiteUrl.get());
    QTest::mouseClick(box.qqLink, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), box.qqLink->text());
    ASSERT_EQ(urls.opened.size(), 2);
    // The site opens its own address. The second link opens the address ContactUrl builds from the
    // label text, not the copied text itself.
    EXPECT_EQ(QUrl(urls.opened[0]), QUrl(Program.OfficialSiteUrl.get()));
    EXPECT_EQ(QUrl(urls.opened[1]), QUrl(TFrm_About::ContactUrl(box.qqLink->text())));
}

} // namespace

#include "AboutBoxTest.moc"
