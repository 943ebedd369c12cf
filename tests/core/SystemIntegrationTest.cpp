/*
 * Tests the client's system hooks: the autostart switch, the desktop right-click menu entries, the
 * SNTP clock refresh, and the main-window menu items that drive them. The autostart switch keeps a
 * Run value under the local-machine registry root and a desktop entry under .config/autostart. The
 * desktop menu entries live under the classes root. Each test starts from resetAppState with
 * Program.AppDir pointed at a fresh TestFolder, and RecordingMessages collects the info messages
 * shown. Registry checks go through qrx::Registry, whose store the damaged-store test places at
 * .config/qrx/registry.json.
 */
#include "core/SystemIntegration.h"
#include "CountedServiceJobs.h"
#include "RecordingMessages.h"
#include "SntpResponder.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "core/ui/SystemIntegrationUi.h"
#include "core/ui/TFrm_Main.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono;
using qrx::Registry;
using qrx::RegistryRoot;
using qrx::test::RecordingClockSetter;
using qrx::test::RecordingMessages;
using qrx::test::SntpResponder;
using qrx::test::TestFolder;

namespace {

const QString RunKey = QString::fromLatin1(AutoStartRunKey);
const QString Title = QStringLiteral("Quorix打印助理1.3");

// Opens the Run key read-only so the check itself creates no key; nullopt means either the key or
// the value under Title is absent.
std::optional<QString> runValue() {
    Registry reg(RegistryRoot::LocalMachine);
    return reg.openKey(RunKey, false) ? reg.readString(Title) : std::nullopt;
}

// An empty string stands for a missing or unreadable desktop entry, so content checks on it simply
// fail.
QString desktopEntry() {
    QFile file(AutoStartDesktopFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The default empty name reads the key's default value, which holds the caption in the menu checks
// below.
std::optional<QString> value(const QString& key, const QString& name = QString()) {
    Registry reg(RegistryRoot::ClassesRoot);
    return reg.openKey(key, false) ? reg.readString(name) : std::nullopt;
}

// Both key names take a base such as p_n or clt_n and end in _1.3; the tests read captions, icons
// and command subkeys under them.
QString shellKey(const QString& base) {
    return QStringLiteral("Directory\\Background\\shell\\qrxsoft_") + base + QStringLiteral("_1.3");
}
QString handlerKey(const QString& base) {
    return QStringLiteral("Directory\\Background\\shellex\\ContextMenuHandlers\\qrxsoft_") + base +
           QStringLiteral("_1.3");
}

// Makes a path unusable for writing, even for root: a folder where a file belongs, or a file where a folder does.
void block(const QString& path, bool asFolder) {
    // The parent folder is made first so the blocking folder or empty file can be created at any
    // depth.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (asFolder)
        QDir().mkpath(path);
    else
        QFile(path).open(QIODevice::WriteOnly);
}

class SystemIntegrationTest : public ::testing::Test {
protected:
    // Runs before every test so app state and the app folder left by the previous test do not
    // carry over.
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
    }
    TestFolder folder;
    RecordingMessages messages;
};

} // namespace

// Each step gives the mode passed, the expected return and the checked state afterwards, which
// must also match whether the Run value and the desktop entry exist. As traced here, mode 0 only
// queries and returns 0. A non-zero mode flips the switch, returning 2 when it turned on and 1
// when it turned off; the last step shows mode 7 acting like 1.
TEST_F(SystemIntegrationTest, AutoStartValueAndDesktopEntryFollowTheSwitch) {
    const QString program = QStringLiteral("/opt/qrx client/打印助理");
    const struct {
        int mode;
        int result;
        bool checked;
    } steps[] = {{0, 0, false}, {1, 2, true}, {0, 0, true}, {1, 1, false}, {0, 0, false}, {7, 2, true}};
    // checked carries over between steps, so each query reports what the previous switch left.
    bool checked = false;
    for (const auto& s : steps) {
        EXPECT_EQ(SetAutoStart(s.mode, checked, program), s.result) << s.mode;
        EXPECT_EQ(checked, s.checked);
        EXPECT_EQ(runValue().has_value(), s.checked);
        EXPECT_EQ(QFileInfo::exists(AutoStartDesktopFile()), s.checked);
    }
    // The Run value is unquoted; the desktop entry quotes the path for its Exec line.
    EXPECT_EQ(runValue(), QStringLiteral("/opt/qrx client/打印助理 -QrxSrv 5000"));
    // AutoStartDesktopFile resolves under the test folder's .config/autostart rather than a fixed
    // home path.
    EXPECT_TRUE(AutoStartDesktopFile().startsWith(folder.file(QStringLiteral(".config/autostart/"))));
    EXPECT_TRUE(desktopEntry().contains(QStringLiteral("\nExec=\"/opt/qrx client/打印助理\" -QrxSrv 5000\n")));
    EXPECT_TRUE(desktopEntry().contains(QStringLiteral("\nName=") + Title + QLatin1Char('\n')));
}

// The path holds each character the Exec line must escape. A double quote, dollar, backquote or
// backslash gets a backslash inside the quoted argument, and desktop-file string escaping then
// doubles every backslash. So a quote is written with two backslashes before it, a backslash
// becomes four, and % is doubled to %%.
TEST_F(SystemIntegrationTest, DesktopEntryExecEscapesReservedCharacters) {
    bool checked = false;
    ASSERT_EQ(SetAutoStart(1, checked, QStringLiteral("/opt/a\"b$c`d\\e 100%/qrx")), 2);
    EXPECT_TRUE(desktopEntry().contains(
        QStringLiteral("\nExec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e 100%%/qrx\" -QrxSrv 5000\n")))
        << desktopEntry().toStdString();
}

// A Run value holding other data still counts as on: the query reports checked, and switching then
// removes it and returns 1 rather than rewriting it.
TEST_F(SystemIntegrationTest, ExistingRunValueWithOtherDataIsRemoved) {
    Registry reg(RegistryRoot::LocalMachine);
    reg.openKey(RunKey, true);
    reg.writeString(Title, QStringLiteral("C:\\old\\qrx.exe"));
    bool checked = false;
    EXPECT_EQ(SetAutoStart(0, checked, QStringLiteral("/opt/qrx")), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(SetAutoStart(1, checked, QStringLiteral("/opt/qrx")), 1);
    EXPECT_FALSE(checked);
    EXPECT_FALSE(runValue().has_value());
}

// A damaged store (the autostart and menu entries it held) is kept for support and logged, not overwritten.
TEST_F(SystemIntegrationTest, DamagedRegistryStoreIsSetAsideAndLogged) {
    // The store is cut off mid-object, so it cannot be parsed as JSON.
    const QByteArray damaged = R"({"HKEY_LOCAL_MACHINE\\SOFTWARE": {"x": "y"}, )";
    folder.write(QStringLiteral(".config/qrx/registry.json"), damaged);
    bool checked = false;
    // The switch still succeeds on a new store and returns 2.
    EXPECT_EQ(SetAutoStart(1, checked, QStringLiteral("/opt/qrx")), 2);
    EXPECT_EQ(runValue(), QStringLiteral("/opt/qrx -QrxSrv 5000"));

    // The damaged file is kept beside the new store under a name starting registry.json.damaged-.
    const QStringList aside =
        QDir(folder.file(QStringLiteral(".config/qrx"))).entryList({QStringLiteral("registry.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(folder.read(QStringLiteral(".config/qrx/") + aside.first()), damaged);
    const QByteArray log = folder.read(TestFolder::todayLog(QStringLiteral("ErrorLog")));
    // The error log is read as UTF-16, two bytes per character, so the byte count is halved.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData()), log.size() / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("[reg_10000] [0_-1_-1] 注册表文件 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(aside.first()));
    EXPECT_EQ(text.count(QStringLiteral("reg_10000")), 1); // the fresh store is not damaged
}

// Each case blocks one write the switch needs: a file where the autostart folder belongs, or a
// folder where the registry store file belongs. Both starting marks must come back unchanged with
// -1, leaving neither a Run value nor a desktop entry.
TEST_F(SystemIntegrationTest, FailedSwitchChangesNothing) {
    const struct {
        const char* blocked; // below the settings folder
        bool asFolder;
    } cases[] = {{"autostart", false}, {"qrx/registry.json", true}};
    for (const auto& c : cases) {
        // A fresh folder per case keeps one case's block from affecting the other.
        const TestFolder fresh;
        block(fresh.file(QStringLiteral(".config/") + QString::fromLatin1(c.blocked)), c.asFolder);
        for (const bool before : {false, true}) {
            bool checked = before;
            EXPECT_EQ(SetAutoStart(1, checked, QStringLiteral("/opt/qrx")), -1) << c.blocked;
            EXPECT_EQ(checked, before) << c.blocked;
            EXPECT_FALSE(runValue().has_value()) << c.blocked;
            EXPECT_FALSE(QFileInfo(AutoStartDesktopFile()).isFile()) << c.blocked; // written, then taken back
        }
    }
}

TEST_F(SystemIntegrationTest, DesktopMenuEntriesOfStartupAndSwitchAreSeparate) {
    // The start-up entry is made first so each step can check that switching the other entry never
    // removes it.
    KeepDesktopMenuEntry(StartupDesktopMenu, 1, QStringLiteral("/opt/qrx/qrx"));
    // An existing entry keeps its values when switched on.
    Registry reg(RegistryRoot::ClassesRoot);
    reg.openKey(shellKey(QStringLiteral("p_n")), true);
    reg.writeString(QString(), QStringLiteral("old caption"));

    // Each step gives the setting passed for the switch entry and whether its handler key and
    // command subkey exist afterwards; setting 1 creates them and 0 removes them.
    const struct {
        int setting;
        bool exists;
    } steps[] = {{2, false}, {1, true}, {1, true}, {3, true}, {0, false}, {0, false}, {1, true}};
    for (const auto& s : steps) {
        KeepDesktopMenuEntry(ToggleDesktopMenu, s.setting, QStringLiteral("/opt/qrx/qrx"));
        EXPECT_EQ(value(handlerKey(QStringLiteral("p_n"))).has_value(), s.exists) << s.setting;
        EXPECT_EQ(value(handlerKey(QStringLiteral("p_n")) + QStringLiteral("\\command")).has_value(), s.exists);
        EXPECT_TRUE(value(shellKey(QStringLiteral("clt_n"))).has_value()) << "start-up entry untouched";
    }
    EXPECT_EQ(value(shellKey(QStringLiteral("p_n"))), Title); // made afresh after the removal
    // Icons come from the program's own folder: p_logo.ico for the switch entry and clt_logo.ico
    // for the start-up entry.
    EXPECT_EQ(value(handlerKey(QStringLiteral("p_n")), QStringLiteral("icon")), QStringLiteral("/opt/qrx/p_logo.ico"));
    EXPECT_EQ(value(shellKey(QStringLiteral("clt_n")), QStringLiteral("icon")),
              QStringLiteral("/opt/qrx/clt_logo.ico"));
    EXPECT_EQ(value(shellKey(QStringLiteral("p_n")) + QStringLiteral("\\command")), QStringLiteral("/opt/qrx/qrx"));
}

// An existing shell key is left as found: its old caption stays and no command subkey is added,
// while the handler key is still written with Title.
TEST_F(SystemIntegrationTest, ExistingSwitchEntryKeepsItsValues) {
    Registry reg(RegistryRoot::ClassesRoot);
    reg.openKey(shellKey(QStringLiteral("p_n")), true);
    reg.writeString(QString(), QStringLiteral("old caption"));
    RegisterDesktopMenu(true);
    EXPECT_EQ(value(shellKey(QStringLiteral("p_n"))), QStringLiteral("old caption"));
    EXPECT_FALSE(value(shellKey(QStringLiteral("p_n")) + QStringLiteral("\\command")).has_value());
    EXPECT_EQ(value(handlerKey(QStringLiteral("p_n"))), Title);
}

namespace {

// The clock job's overlay and message, in order.
class RecordingClockUi final : public ClockRefreshUi {
public:
    // Show and hide calls are prefixed on: and off:, so a single list records their order against
    // the messages.
    void ShowWaitOverlay(bool show, const QString& text) override {
        calls << (show ? QStringLiteral("on:") : QStringLiteral("off:")) + text;
    }
    void ShowInfoMessage(const QString& text) override { calls << text; }
    QStringList calls;
};

} // namespace

// Each case runs a local responder with its own handler. The good handler reports a time five
// minutes behind, so a clock set from it lands near minus 300 seconds from now. Every case must
// show the overlay, hide it, and only then give its message.
TEST_F(SystemIntegrationTest, ClockRefreshSetsTheClockOnlyFromAGoodAnswer) {
    using Handler = SntpResponder::Handler;
    const Handler good = [](const SntpResponder::Packet& r) {
        return std::optional(SntpResponder::answer(r, minutes(-5)));
    };
    // Gives no answer, so the 100 ms receive timeout set below ends the wait quickly.
    const Handler silent = [](const SntpResponder::Packet&) { return std::optional<SntpResponder::Packet>(); };
    // Twenty zero bytes, shorter than the 48-byte SNTP packet.
    const Handler shortReply = [](const SntpResponder::Packet&) { return std::optional(SntpResponder::Packet(20, 0)); };
    const struct {
        const char* what;
        Handler handler;
        bool refuse;
        const char* message;
    } cases[] = {
        {"good answer", good, false, "刷新成功！"},
        {"no answer in time", silent, false, "刷新失败！"},
        {"malformed answer", shortReply, false, "刷新失败！"},
        {"no right to set the clock", good, true, "刷新失败！"},
    };
    for (const auto& c : cases) {
        SntpResponder server(c.handler);
        SetTimeServer(TimeServer{QStringLiteral("127.0.0.1"), server.port(), milliseconds(100)});
        RecordingClockSetter setter;
        // refuse makes the recording setter decline the change, so even a good answer must report
        // failure.
        setter.refuse = c.refuse;
        RecordingClockUi ui;
        RefreshClockSntp(ui);
        EXPECT_EQ(ui.calls, QStringList({QStringLiteral("on:正在刷新，请稍候......"), QStringLiteral("off:"),
                                         QString::fromUtf8(c.message)}))
            << c.what;
        // Only the success message allows one recorded clock change; every failure must leave
        // none.
        const bool set = QString::fromUtf8(c.message) == QStringLiteral("刷新成功！");
        ASSERT_EQ(setter.times.size(), set ? 1u : 0u) << c.what;
        if (set) {
            EXPECT_NEAR(duration<double>(setter.times[0] - system_clock::now()).count(), -300, 1);
        }
    }
    // The time server setting is global, so it is restored before the defaults are checked.
    SetTimeServer(DefaultTimeServer());
    EXPECT_EQ(CurrentTimeServer().host, QStringLiteral("cn.pool.ntp.org"));
    EXPECT_EQ(CurrentTimeServer().port, 123);
    EXPECT_EQ(CurrentTimeServer().receiveTimeout, milliseconds(10000));
}

namespace {

class SystemMenuTest : public SystemIntegrationTest {
protected:
    // Builds the real main window with counted service jobs and attaches the integration to it.
    // Tests prepare config.ini, the registry or blocks before calling this, so the window starts
    // from that state.
    void makeWindow() {
        window = std::make_unique<TFrm_Main>(&serviceJobs);
        system = std::make_unique<MainSystemIntegration>();
        system->attach(*window);
    }
    void TearDown() override {
        // The integration is released before the window it was attached to.
        system.reset();
        window.reset();
    }
    // Reads createrightmenu from the [Other] section of the app folder's config.ini, giving -1
    // when it is missing.
    int iniSetting() const {
        return qrx::IniFile(folder.file(QStringLiteral("config.ini")))
            .readInteger(QStringLiteral("Other"), QStringLiteral("createrightmenu"), -1);
    }
    CountedServiceJobs serviceJobs;
    std::unique_ptr<TFrm_Main> window;
    std::unique_ptr<MainSystemIntegration> system;
};

} // namespace

TEST_F(SystemMenuTest, AutoStartItemTogglesAndTells) {
    makeWindow();
    // With a window, mode 0 queries the switch and sets the menu mark from it; each trigger then
    // flips the switch and shows its message.
    EXPECT_EQ(SetAutoStart(window.get(), 0), 0);
    EXPECT_FALSE(window->autoStartAction->isChecked());
    for (const bool on : {true, false}) {
        window->autoStartAction->trigger();
        EXPECT_EQ(window->autoStartAction->isChecked(), on);
    }
    EXPECT_EQ(messages.infos,
              QStringList({QStringLiteral("设置开机【启动】成功！"), QStringLiteral("设置开机【不启动】成功！")}));
    EXPECT_FALSE(window->autoStartAction->isChecked());
    window->autoStartAction->trigger();
    EXPECT_TRUE(window->autoStartAction->isChecked());
    // The menu item registers the running program's own path with the -QrxSrv 5000 arguments.
    EXPECT_EQ(runValue(), QCoreApplication::applicationFilePath() + QStringLiteral(" -QrxSrv 5000"));

    // A later query (the next start) sees the value.
    window->autoStartAction->setChecked(false);
    // The mark was cleared by hand, so this query must restore it from the stored value.
    EXPECT_EQ(SetAutoStart(window.get(), 0), 0);
    EXPECT_TRUE(window->autoStartAction->isChecked());
}

TEST_F(SystemMenuTest, FailedAutoStartSwitchKeepsTheMark) {
    // With the registry store blocked before the window exists, the switch fails with 设置失败！, the
    // mark stays off and no desktop entry is left.
    block(Registry::storePath(), true);
    makeWindow();
    window->autoStartAction->trigger();
    EXPECT_EQ(messages.infos, QStringList(QStringLiteral("设置失败！")));
    EXPECT_FALSE(window->autoStartAction->isChecked());
    EXPECT_FALSE(QFileInfo::exists(AutoStartDesktopFile()));
}

TEST_F(SystemMenuTest, RightMenuItemWritesTheSettingAndItsOwnEntry) {
    // The setting starts at 0, so the item starts unchecked and the first trigger turns it on.
    folder.write(QStringLiteral("config.ini"), "[Other]\r\ncreaterightmenu=0\r\n");
    KeepDesktopMenuEntry(StartupDesktopMenu, 1, QCoreApplication::applicationFilePath());
    makeWindow();
    ASSERT_FALSE(window->desktopMenuAction->isChecked());
    // Each trigger flips the mark, config.ini and both p_n keys together, and reports 设置成功！ every
    // time.
    for (const bool on : {true, false, true, false}) {
        messages.infos.clear();
        window->desktopMenuAction->trigger();
        EXPECT_EQ(messages.infos, QStringList(QStringLiteral("设置成功！")));
        EXPECT_EQ(window->desktopMenuAction->isChecked(), on);
        EXPECT_EQ(iniSetting(), on ? 1 : 0);
        for (const QString& key : {shellKey(QStringLiteral("p_n")), handlerKey(QStringLiteral("p_n"))}) {
            EXPECT_EQ(value(key), on ? std::optional(Title) : std::nullopt);
            EXPECT_EQ(value(key + QStringLiteral("\\command")),
                      on ? std::optional(QCoreApplication::applicationFilePath()) : std::nullopt);
        }
        EXPECT_TRUE(value(shellKey(QStringLiteral("clt_n"))).has_value())
            << "the start-up entry waits for the next start";
    }
}

TEST_F(SystemMenuTest, RightMenuItemFailures) {
    makeWindow();
    // With no config.ini the setting takes its default of 1, so the item starts checked.
    ASSERT_TRUE(window->desktopMenuAction->isChecked()); // "createrightmenu" defaults to 1

    // Without the right to write the registry the setting still changes and the switch says so.
    block(Registry::storePath(), true);
    window->desktopMenuAction->trigger();
    EXPECT_EQ(messages.infos, QStringList(QStringLiteral("设置成功！")));
    EXPECT_FALSE(window->desktopMenuAction->isChecked());
    EXPECT_EQ(iniSetting(), 0);

    // A config.ini that cannot be written is reported and nothing changes.
    messages.infos.clear();
    // The file is replaced by a folder of the same name so config.ini cannot be written.
    QFile::remove(folder.file(QStringLiteral("config.ini")));
    block(folder.file(QStringLiteral("config.ini")), true);
    window->desktopMenuAction->trigger();
    ASSERT_EQ(messages.infos.size(), 1);
    // The failure text is not pinned; the test checks only that it is not the success message and
    // that the mark stays off.
    EXPECT_NE(messages.infos[0], QStringLiteral("设置成功！"));
    EXPECT_FALSE(window->desktopMenuAction->isChecked());
}

TEST_F(SystemMenuTest, ClockItemRunsTheJobUnderTheOverlay) {
    // release holds back the answer: the handler polls it every 5 ms for at most 1000 rounds,
    // about five seconds, then answers 42 seconds ahead.
    std::atomic<bool> release{false};
    SntpResponder server([&](const SntpResponder::Packet& r) {
        // The answer waits until the test has seen the overlay.
        for (int i = 0; i < 1000 && !release; ++i)
            std::this_thread::sleep_for(milliseconds(5));
        return std::optional(SntpResponder::answer(r, seconds(42)));
    });
    SetTimeServer(TimeServer{QStringLiteral("127.0.0.1"), server.port(), milliseconds(10000)});
    RecordingClockSetter setter;
    makeWindow();
    window->refreshClockAction->trigger();
    // Waits up to five seconds for the overlay, which shows while the answer is still held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !WaitOverlayBox.isNull(); }, 5000));
    EXPECT_FALSE(window->refreshClockAction->isEnabled()); // no second refresh while one runs
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.infos.isEmpty(); }, 5000));
    EXPECT_EQ(messages.infos, QStringList(QStringLiteral("刷新成功！")));
    // Once the message arrives, the overlay is gone and the item is enabled again.
    EXPECT_TRUE(WaitOverlayBox.isNull());
    EXPECT_TRUE(window->refreshClockAction->isEnabled());
    system->shutdown();
    ASSERT_EQ(setter.times.size(), 1u);
    // The one clock change lands about 42 seconds ahead of now, matching the responder's offset.
    EXPECT_NEAR(duration<double>(setter.times[0] - system_clock::now()).count(), 42, 1);
    SetTimeServer(DefaultTimeServer());
}
