#include "core/ConfigIni.h"
#include "TestFolder.h"
#include "core/AppState.h"
#include "platform/Error.h"

#include <QDir>
#include <gtest/gtest.h>

using qrx::test::TestFolder;

namespace {

class ConfigIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
    }
    TestFolder folder{false};
};

TEST_F(ConfigIniTest, SwitchesAndTheSoftwareChoiceWithTheirDefaults) {
    const struct {
        const char* ini;
        bool preview;
        int desktopMenu;
        int softId;
        double version;
        int port;
    } cases[] = {
        {"", true, 1, -1, -1.0, -1},
        {"[Other]\r\nPrintPreview=0\r\ncreaterightmenu=0\r\nSoft_ID=64\r\nSoft_ID_Ver=6.4\r\nSoft_ID_Port=6064\r\n",
         false, 0, 64, 6.4, 6064},
        {"[Other]\r\nPrintPreview=x\r\nSoft_ID=64\r\n", true, 1, 64, -1.0, -1},
    };
    for (const auto& c : cases) {
        folder.write(QStringLiteral("config.ini"), c.ini);
        Current.PreviewInsteadOfPrint = !c.preview;
        EXPECT_EQ(LoadPrintPreview(), c.preview) << c.ini;
        EXPECT_EQ(Current.PreviewInsteadOfPrint.load(), c.preview) << c.ini;
        EXPECT_EQ(DesktopMenuSetting(), c.desktopMenu) << c.ini;
        const ProductRow choice = ReadSoftwareChoice();
        EXPECT_EQ(choice.productNumber, c.softId) << c.ini;
        EXPECT_EQ(choice.version, c.version) << c.ini;
        EXPECT_EQ(choice.defaultPort, c.port) << c.ini;
    }
}

TEST_F(ConfigIniTest, SavedSoftwareChoiceReadsBack) {
    for (const ProductRow& row : {MakeProductRow(64, 6.4, 6064), ProductRow{}}) {
        SaveSoftwareChoice(row);
        const ProductRow back = ReadSoftwareChoice();
        EXPECT_EQ(back.productNumber, row.productNumber);
        EXPECT_EQ(back.version, row.version);
        EXPECT_EQ(back.defaultPort, row.defaultPort);
    }
}

TEST_F(ConfigIniTest, SavedPreviewIsWrittenBeforeItTakesEffect) {
    SavePrintPreview(false);
    EXPECT_FALSE(Current.PreviewInsteadOfPrint);
    EXPECT_EQ(ConfigIni().readInteger(QStringLiteral("Other"), QStringLiteral("PrintPreview"), -5), 0);

    // A config.ini that cannot be written changes nothing.
    QFile::remove(folder.file(QStringLiteral("config.ini")));
    QDir().mkpath(folder.file(QStringLiteral("config.ini")));
    EXPECT_THROW(SavePrintPreview(true), qrx::Error);
    EXPECT_FALSE(Current.PreviewInsteadOfPrint);
}

} // namespace
