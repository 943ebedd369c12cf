#include "core/ui/TFrm_Clt_ShowBillInfo.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The result a dialog's loop ends with when the test had to end it: the dialog did not close by itself.
constexpr int kNotClosed = -1;

} // namespace

TEST(ShowBillInfo, ReadOnlyListAndEscOrExitCloses) {
    for (const bool byEsc : {true, false}) {
        SCOPED_TRACE(byEsc ? "Esc" : "exit button");
        TFrm_Clt_ShowBillInfo dialog;
        dialog.setFailureText(QStringLiteral("通道 1 删除失败\n通道 2 删除失败"));
        EXPECT_TRUE(dialog.memo()->isReadOnly());
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QPushButton*>(QStringLiteral("BitBtn3")));
            if (byEsc)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.findChild<QPushButton*>(QStringLiteral("BitBtn3"))->click();
        });
        // A dialog that stays open fails here instead of holding the test until ctest's limit.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &dialog, [&] { dialog.done(kNotClosed); });
        bound.start(30000);
        EXPECT_NE(dialog.exec(), kNotClosed) << "the dialog was still open after 30 s";
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.memo()->toPlainText().count(QLatin1Char('\n')), 1);
    }
}
