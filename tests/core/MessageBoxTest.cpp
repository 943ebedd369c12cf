#include "WidgetProbes.h"
#include "core/shared/QtTranslations.h"
#include "core/ui/WidgetMessagesUi.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using qrx::test::PlainCaption;
using qrx::test::WhenModal;

TEST(QuestionBox, ChineseButtonsAndOnlyTheButtonsAnswer) {
    ASSERT_TRUE(InstallQtTranslations());
    WidgetMessages boxes;
    const struct {
        QMessageBox::StandardButton click;
        bool answer;
    } cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
    for (const auto& c : cases) {
        QStringList seen;
        bool openAfterEscAndClose = false;
        const auto watcher = WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            seen << box->windowTitle() << PlainCaption(box->button(QMessageBox::Yes))
                 << PlainCaption(box->button(QMessageBox::No));
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
            box->close(); // the window's close button
            openAfterEscAndClose = box->isVisible();
            box->button(c.click)->click();
            return true;
        });
        EXPECT_EQ(boxes.ask(QStringLiteral("是否确定删除？")), c.answer);
        EXPECT_EQ(seen, QStringList({QStringLiteral("询问"), QStringLiteral("是"), QStringLiteral("否")}));
        EXPECT_TRUE(openAfterEscAndClose);
    }
}

TEST(QuestionBox, InformationBoxButtonIsChinese) {
    ASSERT_TRUE(InstallQtTranslations());
    WidgetMessages boxes;
    QString ok;
    const auto watcher = WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        ok = PlainCaption(box->button(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    boxes.info(QStringLiteral("设置成功！"), QStringLiteral("提示"));
    EXPECT_EQ(ok, QStringLiteral("确定"));
}

// Yes is the default button: Enter confirms the question.
TEST(QuestionBox, EnterAnswersYes) {
    WidgetMessages boxes;
    bool defaultIsYes = false;
    const auto watcher = WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        defaultIsYes = box->defaultButton() == qobject_cast<QPushButton*>(box->button(QMessageBox::Yes));
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        return true;
    });
    EXPECT_TRUE(boxes.ask(QStringLiteral("是否确定退出系统？")));
    EXPECT_TRUE(defaultIsYes);
}
