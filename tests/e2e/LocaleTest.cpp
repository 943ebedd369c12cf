// The program's locale on a real desktop whatever the desktop's own: Qt's file dialog, as the grid export shows it,
// speaks Chinese and shows dates the Chinese way, each in a column wide enough,
// while the texts whose format is fixed (logs, report display formats, server requests) keep it exactly. The probe
// starts as the program does (tests/e2e/LocaleProbe.cpp).
#include "DesktopSession.h"
#include "TestFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using qrx::test::DesktopSession;
using qrx::test::TestFolder;

TEST(LocaleTest, QtDialogsAreChineseAndFixedFormatsStayWhateverTheDesktopLocale) {
    if (!DesktopSession::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    DesktopSession desktop(DesktopSession::Tray::None);
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    TestFolder folder;
    folder.write(QStringLiteral("sample.xlsx"), QByteArray(1220, 'x'));
    folder.write(QStringLiteral("sub/keep.txt"), "x");
    const QDateTime modified(QDate(2026, 12, 14), QTime(17, 49, 32));
    {
        QFile sample(folder.file(QStringLiteral("sample.xlsx")));
        ASSERT_TRUE(sample.open(QIODevice::ReadWrite));
        ASSERT_TRUE(sample.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QMap<QString, QString> fixed = {
        {QStringLiteral("dialog-date"),
         QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat)},
        {QStringLiteral("dialog-folder-type"), QStringLiteral("文件夹")},
        {QStringLiteral("dialog-cut"), QString()},
        {QStringLiteral("run-log-time"), QStringLiteral("2026-12-14 17:49:32")},
        {QStringLiteral("report-float"), QStringLiteral("1,234,567.89")},
        {QStringLiteral("report-date"), QStringLiteral("2026-12-14 17:49:32")},
        {QStringLiteral("report-date-text"), QStringLiteral("2026-12-14 17:49:32")},
        {QStringLiteral("report-text"), QStringLiteral("1234.50|42")},
        {QStringLiteral("request"), QStringLiteral("{\"loginflag\":\"0\",\"srvver\":5.5}")},
    };
    const QRegularExpression errorLine(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[A_10000\\] \\[0_-1_0\\] 本地查询失败$"));

    // The desktop's locale: English everywhere, German (decimal comma) through LANG, the plain C locale, Chinese.
    const QStringList desktops[] = {
        {QStringLiteral("LC_ALL=en_US.UTF-8"), QStringLiteral("LANG=en_US.UTF-8")},
        {QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("LC_TIME=en_GB.UTF-8")},
        {QStringLiteral("LC_ALL=C")},
        {QStringLiteral("LANG=zh_CN.UTF-8")},
    };
    for (const QStringList& locale : desktops) {
        SCOPED_TRACE(locale.join(QLatin1Char(' ')).toStdString());
        QProcessEnvironment env = desktop.environment();
        for (const char* name : {"LC_ALL", "LANG", "LANGUAGE", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LC_CTYPE"})
            env.remove(QString::fromLatin1(name));
        for (const QString& setting : locale)
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(QRX_LOCALE_PROBE), {folder.path()});
        ASSERT_TRUE(probe.waitForFinished(60000));
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        QMap<QString, QString> seen;
        for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1Char('=')))
                seen.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        }
        for (auto it = fixed.cbegin(); it != fixed.cend(); ++it)
            EXPECT_EQ(seen.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
        EXPECT_TRUE(errorLine.match(seen.value(QStringLiteral("error-log"))).hasMatch())
            << seen.value(QStringLiteral("error-log")).toStdString();
        QDir(folder.file(QStringLiteral("ErrorLog"))).removeRecursively();
    }
}
