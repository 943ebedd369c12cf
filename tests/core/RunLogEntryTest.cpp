#include "TestFolder.h"
#include "core/AppState.h"
#include "core/PrintLog.h"
#include "core/RunLogModel.h"

#include <gtest/gtest.h>

using qrx::test::TestFolder;

namespace {

// The run log's entries and their print-log lines, made without a window.
class RunLogEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        Program.AppDir = folder.path();
    }
    QStringList printLogLines() const {
        const QByteArray b = folder.read(TestFolder::todayLog(QStringLiteral("PrintLog")));
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2)
            .split(QChar(0xFEFF), Qt::SkipEmptyParts);
    }
    TestFolder folder{false};
    RunLogModel runLog;
};

TEST_F(RunLogEntryTest, NewRowsGoOnTopAndIntoThePrintLogCheckRowsAreUpdatedInPlace) {
    Current.CurBillCode = QStringLiteral("XS-001");
    const struct {
        RunLogKind kind;
        const char* message;
        int rows;            // in the run log afterwards
        int lines;           // in the print log afterwards
        const char* caption; // of the row returned
    } steps[] = {
        {RunLogKind::Check, "第一次", 1, 1, "检测[1]"},
        {RunLogKind::Started, "启动服务！", 2, 2, "启动[2]"},
        {RunLogKind::Check, "第二次", 2, 2, "检测[1]"},
        {RunLogKind(7), "x", 3, 3, "[3]"},
    };
    for (const auto& s : steps) {
        const int row = AddRunLogEntry(runLog, s.kind, QString::fromUtf8(s.message));
        ASSERT_GE(row, 0) << s.message;
        EXPECT_EQ(runLog.row(row).texts[0], QString::fromUtf8(s.caption)) << s.message;
        EXPECT_EQ(runLog.row(row).texts[6], QString::fromUtf8(s.message)) << s.message;
        EXPECT_EQ(runLog.rowCount(), s.rows) << s.message;
        EXPECT_EQ(printLogLines().size(), s.lines) << s.message;
    }
    EXPECT_EQ(runLog.row(2).texts[2], QString()); // the updated check row, now the oldest, lost its bill
    EXPECT_TRUE(printLogLines().last().startsWith(QStringLiteral("状态：[3]\t类别：\t单号/编号：XS-001\t")));
}

} // namespace
