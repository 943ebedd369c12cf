// Every test runs inside a QApplication on the offscreen platform, so hand-overs to the UI thread work.
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
void setDefault(const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}
} // namespace

int main(int argc, char** argv) {
    setDefault("QRX_PROGRAM_DIR", QRX_TEST_PROGRAM_DIR);
    setDefault("QRX_SAMPLES_DIR", QRX_TEST_SAMPLES_DIR);
    setDefault("QRX_SOURCE_DIR", QRX_TEST_SOURCE_DIR);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
