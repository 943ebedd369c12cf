#include "core/PrintJournal.h"
#include "TestFolder.h"
#include "core/AppState.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using qrx::test::TestFolder;

namespace {

class PrintJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
    }
    PrintJournal journal() const { return PrintJournal(folder.path(), folder.file(QStringLiteral("data"))); }
    static PrintJournal::Entry entry(int billId, QDateTime printedAt = QDateTime::currentDateTimeUtc()) {
        return {QStringLiteral("srv:8080"), 1, billId, 8, 1, 0, QStringLiteral("XS-%1").arg(billId), printedAt};
    }
    QString errorLog() const {
        const QByteArray b = folder.read(TestFolder::todayLog(QStringLiteral("ErrorLog")));
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }

    TestFolder folder;
};

} // namespace

TEST_F(PrintJournalTest, EntriesSurviveARestartUntilRemoved) {
    {
        PrintJournal first = journal();
        EXPECT_TRUE(first.add(entry(41)));
        EXPECT_TRUE(first.add(entry(42)));
        EXPECT_EQ(first.path(), folder.file(QStringLiteral("PrintJournal.json")));
    }
    PrintJournal again = journal();
    const auto found = again.find(QStringLiteral("srv:8080"), 1, 41);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->billCode, QStringLiteral("XS-41"));
    EXPECT_EQ(found->styleFlag1, 1);
    EXPECT_FALSE(again.find(QStringLiteral("srv:8080"), 2, 41)) << "another account set's bill";
    EXPECT_FALSE(again.find(QStringLiteral("other:8080"), 1, 41)) << "another server's bill";
    EXPECT_TRUE(again.remove(QStringLiteral("srv:8080"), 1, 41));
    EXPECT_FALSE(journal().find(QStringLiteral("srv:8080"), 1, 41));
    EXPECT_TRUE(journal().find(QStringLiteral("srv:8080"), 1, 42));
}

TEST_F(PrintJournalTest, EntriesOlderThanADayAreDropped) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray bills;
    for (const auto& [id, at] : {std::pair{1, now.addSecs(-25 * 3600)}, std::pair{2, now.addSecs(-23 * 3600)}})
        bills.append(QJsonObject{{QStringLiteral("server"), QStringLiteral("srv:8080")},
                                 {QStringLiteral("accountid"), 1},
                                 {QStringLiteral("billid"), id},
                                 {QStringLiteral("opid"), 8},
                                 {QStringLiteral("flag1"), 0},
                                 {QStringLiteral("flag2"), 0},
                                 {QStringLiteral("billcode"), QStringLiteral("X")},
                                 {QStringLiteral("printedat"), at.toString(Qt::ISODate)}});
    folder.write(QStringLiteral("PrintJournal.json"),
                 QJsonDocument(QJsonObject{{QStringLiteral("bills"), bills}}).toJson());
    PrintJournal j = journal();
    EXPECT_FALSE(j.find(QStringLiteral("srv:8080"), 1, 1));
    EXPECT_TRUE(j.find(QStringLiteral("srv:8080"), 1, 2));
    EXPECT_FALSE(folder.read(QStringLiteral("PrintJournal.json")).contains("\"billid\": 1,")); // written back
}

TEST_F(PrintJournalTest, ADamagedJournalIsSetAsideAndLogged) {
    const QByteArray valid =
        QJsonDocument(QJsonObject{{QStringLiteral("bills"),
                                   QJsonArray{QJsonObject{{QStringLiteral("server"), QStringLiteral("srv:8080")},
                                                          {QStringLiteral("accountid"), 1},
                                                          {QStringLiteral("billid"), 5},
                                                          {QStringLiteral("opid"), 8},
                                                          {QStringLiteral("flag1"), 0},
                                                          {QStringLiteral("flag2"), 0},
                                                          {QStringLiteral("billcode"), QStringLiteral("X")},
                                                          {QStringLiteral("printedat"),
                                                           QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}},
                                              QStringLiteral("not an entry")}}})
            .toJson();
    const struct {
        QByteArray text;
        bool keepsBill5;
    } cases[] = {{"{\"bills\": [ {\"server\": \"srv", false}, {"[1,2,3]", false}, {"", false}, {valid, true}};
    for (const auto& c : cases) {
        for (const QString& name : QDir(folder.path()).entryList({QStringLiteral("PrintJournal.json*")}))
            QFile::remove(folder.file(name));
        folder.write(QStringLiteral("PrintJournal.json"), c.text);
        const qsizetype logged = errorLog().count(QStringLiteral("打印记录文件已损坏，已另存为"));
        PrintJournal j = journal();
        EXPECT_EQ(bool(j.find(QStringLiteral("srv:8080"), 1, 5)), c.keepsBill5) << c.text.toStdString();
        EXPECT_EQ(errorLog().count(QStringLiteral("打印记录文件已损坏，已另存为")), logged + 1) << c.text.toStdString();
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("PrintJournal.json.damaged-*")});
        ASSERT_EQ(aside.size(), 1) << c.text.toStdString();
        EXPECT_EQ(folder.read(aside.first()), c.text);
        EXPECT_TRUE(j.add(entry(6))); // the journal goes on
        EXPECT_TRUE(journal().find(QStringLiteral("srv:8080"), 1, 6));
    }
}

TEST_F(PrintJournalTest, AProgramFolderThatCannotBeWrittenSendsTheJournalToTheDataFolder) {
    folder.write(QStringLiteral("program"), "a file, not a folder");
    PrintJournal j(folder.file(QStringLiteral("program")), folder.file(QStringLiteral("data")));
    EXPECT_TRUE(j.add(entry(9)));
    EXPECT_EQ(j.path(), folder.file(QStringLiteral("data/PrintJournal.json")));
    EXPECT_TRUE(PrintJournal(folder.file(QStringLiteral("program")), folder.file(QStringLiteral("data")))
                    .find(QStringLiteral("srv:8080"), 1, 9));
}
