#include "setup/TFrm_About.h"

#include "core/AppState.h"
#include "platform/Shell.h"
#include "setup/DialogLook.h"
#include "setup/LinkLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

// The maker's contacts.
const QString kPhone = QStringLiteral("400-800-0000  0755-8000-0000");
const QString kQQ = QStringLiteral("800000000");

QPixmap bannerPicture(QSize size, const QString& caption) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(24, 144, 255));
    g.setColorAt(1, QColor(16, 72, 160));
    p.fillRect(pixmap.rect(), g);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pixmap.rect(), Qt::AlignCenter, caption);
    return pixmap;
}

} // namespace

TFrm_About::TFrm_About(QWidget* owner) : QDialog(owner) {
    SetUpDialog(*this, QStringLiteral("TFrm_About"), QStringLiteral("关于我们"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    SetFixedWindowLook(*this, {ClientWidth, ClientHeight});

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, ClientWidth, 190);
    Image1->setScaledContents(true);
    Image1->setPixmap(bannerPicture(Image1->size(), ProductCaption.get()));

    GridPanel1 = new QWidget(this);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setGeometry(0, 190, ClientWidth, ClientHeight - 190);
    // Columns of 30, 35 and 35 per cent; rows of 5 and then five of 30 pixels.
    const auto cell = [w = ClientWidth](int row, int col, int colSpan) {
        static constexpr int kColumns[] = {30, 35, 35};
        int x = 0, width = 0;
        for (int c = 0; c < col + colSpan; ++c)
            (c < col ? x : width) += w * kColumns[c] / 100;
        return QRect(x, row == 0 ? 0 : 5 + (row - 1) * 30, width, row == 0 ? 5 : 30);
    };
    const auto caption = [&](const char* name, const QString& text, int row) {
        auto* label = new QLabel(text, GridPanel1);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(cell(row, 0, 1));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    const auto value = [&](QLabel* label, const char* name, int row) {
        label->setObjectName(QLatin1String(name));
        label->setGeometry(cell(row, 1, 2));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };

    LB_CopyRight_L = new QLabel(GridPanel1);
    LB_CopyRight_L->setObjectName(QStringLiteral("LB_CopyRight_L"));
    LB_CopyRight_L->setGeometry(cell(1, 0, 3));
    LB_CopyRight_L->setAlignment(Qt::AlignCenter);
    LB_CopyRight_L->setWordWrap(true);
    QFont bold = font();
    bold.setBold(true);
    LB_CopyRight_L->setFont(bold);
    LB_CopyRight_L->setStyleSheet(QStringLiteral("color: rgb(33, 33, 33);"));

    Label5 = caption("Label5", QStringLiteral("版本："), 2);
    LB_Ver = value(new QLabel(GridPanel1), "LB_Ver", 2);
    Label8 = caption("Label8", QStringLiteral("联系电话："), 3);
    LB_Phone = value(new QLabel(kPhone, GridPanel1), "LB_Phone", 3);
    Label1 = caption("Label1", QStringLiteral("QQ："), 4);
    LB_QQ = new LinkLabel(GridPanel1);
    value(LB_QQ, "LB_QQ", 4);
    LB_QQ->setText(kQQ);
    LB_QQ->setToolTip(QStringLiteral("点击联系我们"));
    Label6 = caption("Label6", QStringLiteral("官方网站："), 5);
    LB_OfficialURL = new LinkLabel(GridPanel1);
    value(LB_OfficialURL, "LB_OfficialURL", 5);
    LB_OfficialURL->setToolTip(QStringLiteral("访问官方网站"));
    for (QLabel* link : {static_cast<QLabel*>(LB_QQ), static_cast<QLabel*>(LB_OfficialURL)})
        link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));

    LB_OfficialURL->setText(OfficialSiteUrl);
    connect(LB_QQ, &LinkLabel::clicked, this, &TFrm_About::LB_QQClick);
    connect(LB_OfficialURL, &LinkLabel::clicked, this, &TFrm_About::LB_OfficialURLClick);

    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
}

QString TFrm_About::VersionLine() {
    return QStringLiteral("V") + VersionText1(AppVersion) + QStringLiteral("(Build") + QString::number(BuildNo) +
           QStringLiteral(")") + QStringLiteral("[A") + QString::number(SrvActDbVer) + QStringLiteral("-S") +
           QString::number(SrvSysDbVer) + QStringLiteral("]") + QStringLiteral("Windows64位");
}

QString TFrm_About::ContactUrl(const QString& number) {
    return QStringLiteral("tencent://message/?uin=") + number + QStringLiteral("&Site=&Menu=yes");
}

void TFrm_About::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFrm_About::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    event->ignore(); // other keys do nothing (no default button)
}

void TFrm_About::FormShow() {
    LB_CopyRight_L->setText(CopyrightLong);
    LB_Ver->setText(VersionLine());
}

void TFrm_About::LB_QQClick() {
    QGuiApplication::clipboard()->setText(LB_QQ->text());
    qrx::Shell::openUrl(ContactUrl(LB_QQ->text()));
}

void TFrm_About::LB_OfficialURLClick() {
    QGuiApplication::clipboard()->setText(LB_OfficialURL->text());
    qrx::Shell::openUrl(OfficialSiteUrl);
}
