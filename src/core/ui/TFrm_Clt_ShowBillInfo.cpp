#include "core/ui/TFrm_Clt_ShowBillInfo.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TFrm_Clt_ShowBillInfo::TFrm_Clt_ShowBillInfo(QWidget* owner)
    : QDialog(owner), m_leadLabel(new QLabel(QStringLiteral("以下为"), this)),
      m_failedLabel(new QLabel(QStringLiteral("失败"), this)),
      m_tailLabel(new QLabel(QStringLiteral("的记录："), this)), m_failureList(new QPlainTextEdit(this)),
      m_exitButton(new QPushButton(QStringLiteral("退出(&C)"), this)) {
    setObjectName(QStringLiteral("TFrm_Clt_ShowBillInfo"));
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFixedSize(444, 288);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);

    const auto place = [](QWidget* w, const char* name, int x, int y) {
        w->setObjectName(QString::fromLatin1(name));
        w->move(x, y);
    };
    place(m_leadLabel, "leadLabel", 10, 9);
    place(m_failedLabel, "failedLabel", 136, 9);
    place(m_tailLabel, "tailLabel", 252, 10);
    m_failedLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    m_leadLabel->adjustSize();
    m_failedLabel->adjustSize();
    m_tailLabel->adjustSize();
    // The labels read as one sentence; keep them side by side whatever the font's width.
    m_failedLabel->move(m_leadLabel->geometry().right() + 2, 9);
    m_tailLabel->move(m_failedLabel->geometry().right() + 2, 10);

    place(m_failureList, "failureList", 10, 32);
    m_failureList->resize(425, 201);
    m_failureList->setReadOnly(true);
    m_failureList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    place(m_exitButton, "BitBtn3", 336, 244);
    m_exitButton->resize(90, 36);
    connect(m_exitButton, &QPushButton::clicked, this, &QDialog::close);
    // Esc closes the dialog: QDialog's reject() does exactly that.
}

void TFrm_Clt_ShowBillInfo::setFailureText(const QString& text) {
    m_failureList->setPlainText(text);
}

void TFrm_Clt_ShowBillInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_exitButton->setFocus();
}
