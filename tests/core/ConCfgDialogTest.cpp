#include "ConnectionTestProgram.h"
#include "CountedStartupWindows.h"
#include "ServerProcess.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/Startup.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/ui/TFrm_Clt_ConCfg.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using qrx::test::ServerProcess;
using qrx::test::TestFolder;

namespace {

class RecordingMessages final : public MessageService {
public:
    QStringList infos;
    void info(const QString& text, const QString&) override { infos << text; }
    bool ask(const QString&) override { return false; }
    void error(const QString& text) override { infos << text; }
};

class ConCfgDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm = StartConnectionTestProgram(folder);
        InstallMessageService(&messages);
    }
    void TearDown() override { InstallMessageService(nullptr); }

    // A dialog opened from the menu (no automatic attempt), shown.
    std::unique_ptr<TFrm_Clt_ConCfg> openForEdit() {
        auto dialog = std::make_unique<TFrm_Clt_ConCfg>();
        dialog->OpenedForEdit = 1;
        dialog->show();
        return dialog;
    }

    TestFolder folder;
    std::unique_ptr<TClt_DM1> dm;
    RecordingMessages messages;
};

TFrm_Clt_ConCfg* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TFrm_Clt_ConCfg*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

TEST_F(ConCfgDialogTest, ConfigIniPreselectsTheSoftwareRowAndSetsTheHints) {
    const struct {
        const char* ini;
        int srvPort;
        int index;
        const char* versionHint;
        const char* portHint;
    } cases[] = {
        {"", 0, -1, "*软件版本号", "*在服务器中设置"},
        {"", 6013, -1, "*软件版本号", "*在服务器中设置，默认6013"},
        {"[Other]\nSoft_ID=64\n", 6013, -1, "*软件版本号", "*在服务器中设置，默认6013"},
        {"[Other]\nSoft_ID=64\nSoft_ID_Ver=6.4\nSoft_ID_Port=6064\n", 0, 1, "*软件版本号，如6.4",
         "*在服务器中设置，默认6064"},
        {"[Other]\nSoft_ID=99\nSoft_ID_Ver=9.9\nSoft_ID_Port=6099\n", 0, -1, "*软件版本号，如9.9",
         "*在服务器中设置，默认6099"},
    };
    for (const auto& c : cases) {
        folder.write(QStringLiteral("config.ini"), c.ini);
        Server.SrvPort = c.srvPort;
        const auto dialog = openForEdit();
        EXPECT_EQ(dialog->softwareBox->currentIndex(), c.index) << c.ini;
        EXPECT_EQ(dialog->versionEdit->placeholderText(), QString::fromUtf8(c.versionHint)) << c.ini;
        EXPECT_EQ(dialog->versionEdit->toolTip(), QString::fromUtf8(c.versionHint)) << c.ini;
        EXPECT_EQ(dialog->portEdit->placeholderText(), QString::fromUtf8(c.portHint)) << c.ini;
    }
}

TEST_F(ConCfgDialogTest, OpenedFromTheMenuShowsTheSettingsInUse) {
    Server.SrvVer = 5.0;
    Server.SrvFlag = 2;
    Server.SrvName = QStringLiteral("quorixdemo");
    Server.SrvPort = 6050;
    Server.SrvPwd = QStringLiteral("pw");
    dm->CloudCode = QStringLiteral("cc");
    Server.SrvSysDbVer = 4;
    const auto dialog = openForEdit();
    QCoreApplication::processEvents(); // the first activation is over
    EXPECT_EQ(dialog->versionLabel->text(), QStringLiteral("V1.3(Build2026110501)[A1-S4]"));
    EXPECT_EQ(dialog->modeBox->count(), 3);
    const ConnectionInputs in = dialog->currentInputs();
    EXPECT_EQ(in.versionText, QStringLiteral("5"));
    EXPECT_EQ(in.mode, 2);
    EXPECT_EQ(in.address, QStringLiteral("quorixdemo"));
    EXPECT_EQ(in.portText, QStringLiteral("6050"));
    EXPECT_EQ(in.verifyCode, QStringLiteral("pw"));
    EXPECT_EQ(in.accessCode, QStringLiteral("cc"));
    EXPECT_FALSE(in.product.has_value());
    EXPECT_EQ(dialog->focusWidget(), dialog->versionEdit);
    EXPECT_FALSE(dialog->versionEdit->hasSelectedText());
    EXPECT_EQ(dialog->versionEdit->cursorPosition(), 1);
    // The codes are masked.
    EXPECT_EQ(dialog->verifyCodeEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->accessCodeEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->verifyCodeEdit->displayText(), QStringLiteral("**"));
}

TEST_F(ConCfgDialogTest, ChoosingARowOverwritesVersionAndPortOnlyAfterTheShow) {
    TFrm_Clt_ConCfg dialog;
    dialog.OpenedForEdit = 1;
    dialog.softwareBox->addItem(QStringLiteral("x"), 1);
    dialog.softwareBox->setCurrentIndex(0);
    EXPECT_TRUE(dialog.versionEdit->text().isEmpty()); // not shown yet: no effect

    dialog.show();
    dialog.portEdit->setFocus();
    dialog.softwareBox->setCurrentIndex(1); // "V6.4"
    EXPECT_EQ(dialog.versionEdit->text(), QStringLiteral("6.4"));
    EXPECT_EQ(dialog.portEdit->text(), QStringLiteral("6064"));
    EXPECT_EQ(dialog.portEdit->placeholderText(), QStringLiteral("*在服务器中设置，默认6064"));
    EXPECT_EQ(dialog.focusWidget(), dialog.versionEdit);
    EXPECT_EQ(dialog.currentInputs().product->productNumber, 64);
}

TEST_F(ConCfgDialogTest, InputChecksInOrder) {
    const struct {
        const char* version;
        const char* address;
        const char* port;
        const char* message;
        const char* focus;
    } cases[] = {
        {"abc", "", "80", "软件版本应为数字！", "Edit41"},
        {"5", "", "80", "请重新输入服务器IP/域名/帐号！", "Edit1"},
        {"5", " ", "80.5", "端口号应为整数！", "Edit2"},
    };
    const auto dialog = openForEdit();
    for (const auto& c : cases) {
        messages.infos.clear();
        dialog->versionEdit->setText(QString::fromLatin1(c.version));
        dialog->addressEdit->setText(QString::fromLatin1(c.address));
        dialog->portEdit->setText(QString::fromLatin1(c.port));
        dialog->connectButton->setFocus();
        dialog->onConnectClicked();
        EXPECT_EQ(messages.infos, QStringList(QString::fromUtf8(c.message)));
        EXPECT_EQ(dialog->focusWidget()->objectName(), QString::fromLatin1(c.focus));
    }
    EXPECT_FALSE(dialog->Tried);

    // Valid input starts the attempt; its failure leaves the dialog open, focus in the version edit.
    messages.infos.clear();
    dialog->portEdit->setText(QStringLiteral("1"));
    dialog->addressEdit->setText(QStringLiteral("127.0.0.1"));
    dialog->modeBox->setCurrentIndex(0);
    dialog->onConnectClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.infos.isEmpty(); }, 20000));
    EXPECT_EQ(messages.infos, QStringList(ConnectionHelpText()));
    EXPECT_TRUE(dialog->Tried);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->focusWidget() == dialog->versionEdit; }, 5000));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ConCfgDialogTest, EnterMovesOnAndEscIsIgnored) {
    const auto dialog = openForEdit();
    dialog->versionEdit->setText(QStringLiteral("abc"));
    const std::vector<QWidget*> chain{dialog->softwareBox,    dialog->versionEdit,  dialog->modeBox,
                                      dialog->addressEdit,    dialog->portEdit,     dialog->verifyCodeEdit,
                                      dialog->accessCodeEdit, dialog->connectButton};
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        chain[i]->setFocus();
        QTest::keyClick(chain[i], Qt::Key_Return);
        EXPECT_EQ(dialog->focusWidget(), chain[i + 1]) << chain[i]->objectName().toStdString();
    }
    EXPECT_TRUE(messages.infos.isEmpty()); // no handler clicked a button
    QTest::keyClick(dialog->connectButton, Qt::Key_Return);
    EXPECT_EQ(messages.infos, QStringList(QStringLiteral("软件版本应为数字！")));

    QTest::keyClick(dialog->addressEdit, Qt::Key_Escape);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    dialog->cancelButton->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(Server.ConCfgStandalone); // owned by the main form from now on
}

TEST_F(ConCfgDialogTest, WidgetsCarryTheirNames) {
    const auto dialog = openForEdit();
    for (const char* name :
         {"Image1", "LB_Ver",  "GridPanel1", "Image2",  "Label2",         "Label1",        "Label12", "Label5",
          "Label9", "Label13", "Label3",     "Edit5",   "Edit41",         "ComboBox1",     "Edit1",   "Edit2",
          "Edit3",  "Edit4",   "BitBtn1",    "BitBtn2", "LB_CopyRight_S", "LB_OfficialURL"})
        EXPECT_NE(dialog->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dialog->clientArea()->size(), QSize(694, 518));
    EXPECT_NE(qobject_cast<QGraphicsDropShadowEffect*>(dialog->clientArea()->graphicsEffect()), nullptr);
    EXPECT_EQ(dialog->siteLink->text(), Program.OfficialSiteUrl.get());
}

TEST_F(ConCfgDialogTest, DraggedFromItsBackgroundAndLabelsOnly) {
    const auto dialog = openForEdit();
    const auto drag = [&](QWidget* w) {
        const QPoint start = dialog->pos();
        const QPoint at = w->mapToGlobal(QPoint(2, 2));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(at), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(42, 32), QPointF(at + QPoint(40, 30)), Qt::NoButton, Qt::LeftButton,
                         {});
        QCoreApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(42, 32), QPointF(at + QPoint(40, 30)), Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(w, &release);
        return dialog->pos() - start;
    };
    for (QWidget* w : std::initializer_list<QWidget*>{dialog->pictureLabel, dialog->fieldsPanel, dialog->modeCaption,
                                                      dialog->portCaption, dialog->accessCodeCaption})
        EXPECT_EQ(drag(w), QPoint(40, 30)) << w->objectName().toStdString();
    EXPECT_EQ(drag(dialog->addressEdit), QPoint(0, 0));
}

class ConCfgStartupTest : public ::testing::Test {
protected:
    void SetUp() override { InstallMessageService(&messages); }
    void TearDown() override { InstallMessageService(nullptr); }
    TestFolder folder;
    RecordingMessages messages;
};

TEST_F(ConCfgStartupTest, EmptySettingsOpenTheDialogThatDecidesWhetherTheProgramRuns) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    for (const bool connect : {false, true}) {
        messages.infos.clear();
        CountedStartupWindows startupWindows;
        Startup startup(startupWindows);
        startupWindows.connectionDialog = [&] {
            QTimer::singleShot(0, [&] {
                // The automatic attempt with the empty settings fails at once.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.infos.isEmpty(); }, 20000));
                EXPECT_EQ(messages.infos, QStringList(ConnectionHelpText()));
                TFrm_Clt_ConCfg* dialog = shownDialog();
                ASSERT_NE(dialog, nullptr);
                if (!connect) {
                    dialog->cancelButton->click();
                    return;
                }
                dialog->versionEdit->setText(QStringLiteral("5"));
                dialog->modeBox->setCurrentIndex(0);
                dialog->addressEdit->setText(QStringLiteral("127.0.0.1"));
                dialog->portEdit->setText(QString::number(server.port()));
                dialog->connectButton->click();
                if (!QTest::qWaitFor([&] { return shownDialog() == nullptr; }, 20000))
                    dialog->cancelButton->click(); // never hang on a failed attempt
            });
            return TFrm_Clt_ConCfg::OpenModal(nullptr, 0);
        };
        EXPECT_EQ(startup.run(), connect ? Startup::Outcome::MainWindow : Startup::Outcome::NoServer);
        EXPECT_EQ(startupWindows.mainWindows, connect ? 1 : 0);
        EXPECT_EQ(Server.ServerConfigured.load(), connect);
        EXPECT_EQ(shownDialog(), nullptr);
    }
    EXPECT_EQ(Server.SrvBaseUrl.get(),
              QStringLiteral("http://127.0.0.1:%1/QRXSrv/5/TServerMethods1/").arg(server.port()));
}
