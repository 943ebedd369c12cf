#include "core/ui/TFrm_Clt_ShowBillInfo.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(ShowBillInfo, ReadOnlyListAndEscOrExitCloses) {
    for (const bool byEsc : {true, false}) {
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
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.memo()->toPlainText().count(QLatin1Char('\n')), 1);
    }
}
