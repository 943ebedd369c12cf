#include "core/ui/TFrm_Clt_ShowBillInfo.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TFrm_Clt_ShowBillInfo::TFrm_Clt_ShowBillInfo(QWidget* owner)
    : QDialog(owner), Label3(new QLabel(QStringLiteral("以下为"), this)),
      Label1(new QLabel(QStringLiteral("失败"), this)), Label2(new QLabel(QStringLiteral("的记录："), this)),
      Memo1(new QPlainTextEdit(this)), BitBtn3(new QPushButton(QStringLiteral("退出(&C)"), this)) {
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
    place(Label3, "Label3", 10, 9);
    place(Label1, "Label1", 136, 9);
    place(Label2, "Label2", 252, 10);
    Label1->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label3->adjustSize();
    Label1->adjustSize();
    Label2->adjustSize();
    // The labels read as one sentence; keep them side by side whatever the font's width.
    Label1->move(Label3->geometry().right() + 2, 9);
    Label2->move(Label1->geometry().right() + 2, 10);

    place(Memo1, "Memo1", 10, 32);
    Memo1->resize(425, 201);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    place(BitBtn3, "BitBtn3", 336, 244);
    BitBtn3->resize(90, 36);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::close);
    // Esc closes the dialog: QDialog's reject() does exactly that.
}

void TFrm_Clt_ShowBillInfo::setFailureText(const QString& text) {
    Memo1->setPlainText(text);
}

void TFrm_Clt_ShowBillInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    BitBtn3->setFocus();
}
