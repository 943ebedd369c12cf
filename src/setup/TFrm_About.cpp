#include "setup/TFrm_About.h"

#include "core/AppState.h"
#include "core/ui/PaintedPicture.h"
#include "platform/Shell.h"
#include "setup/DialogLook.h"
#include "setup/LinkLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace {

// The maker's contacts.
const QString kPhone = QStringLiteral("400-800-0000  0755-8000-0000");
const QString kQQ = QStringLiteral("800000000");

void paintBanner(QPainter& p, const QSize& size, const QString& caption) {
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(24, 144, 255));
    g.setColorAt(1, QColor(16, 72, 160));
    const QRect area(QPoint(0, 0), size);
    p.fillRect(area, g);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(area, Qt::AlignCenter, caption);
}

} // namespace

TFrm_About::TFrm_About(QWidget* owner) : QDialog(owner) {
    SetUpDialog(*this, QStringLiteral("TFrm_About"), QStringLiteral("关于我们"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    SetFixedWindowLook(*this, {ClientWidth, ClientHeight});

    bannerLabel = new PaintedPicture(
        [caption = Program.ProductCaption.get()](QPainter& p, const QSize& size) { paintBanner(p, size, caption); },
        this);
    bannerLabel->setObjectName(QStringLiteral("bannerLabel"));
    bannerLabel->setGeometry(0, 0, ClientWidth, 190);

    infoPanel = new QWidget(this);
    infoPanel->setObjectName(QStringLiteral("infoPanel"));
    infoPanel->setGeometry(0, 190, ClientWidth, ClientHeight - 190);
    // Columns of 30, 35 and 35 per cent; rows of 5 and then five of 30 pixels.
    const auto cell = [w = ClientWidth](int row, int col, int colSpan) {
        static constexpr int kColumns[] = {30, 35, 35};
        int x = 0, width = 0;
        for (int c = 0; c < col + colSpan; ++c)
            (c < col ? x : width) += w * kColumns[c] / 100;
        return QRect(x, row == 0 ? 0 : 5 + (row - 1) * 30, width, row == 0 ? 5 : 30);
    };
    const auto caption = [&](const char* name, const QString& text, int row) {
        auto* label = new QLabel(text, infoPanel);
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

    copyrightLabel = new QLabel(infoPanel);
    copyrightLabel->setObjectName(QStringLiteral("copyrightLabel"));
    copyrightLabel->setGeometry(cell(1, 0, 3));
    copyrightLabel->setAlignment(Qt::AlignCenter);
    copyrightLabel->setWordWrap(true);
    QFont bold = font();
    bold.setBold(true);
    copyrightLabel->setFont(bold);
    copyrightLabel->setStyleSheet(QStringLiteral("color: rgb(33, 33, 33);"));

    versionCaption = caption("versionCaption", QStringLiteral("版本："), 2);
    versionLabel = value(new QLabel(infoPanel), "versionLabel", 2);
    phoneCaption = caption("phoneCaption", QStringLiteral("联系电话："), 3);
    phoneLabel = value(new QLabel(kPhone, infoPanel), "phoneLabel", 3);
    qqCaption = caption("qqCaption", QStringLiteral("QQ："), 4);
    qqLink = new LinkLabel(infoPanel);
    value(qqLink, "qqLink", 4);
    qqLink->setText(kQQ);
    qqLink->setToolTip(QStringLiteral("点击联系我们"));
    siteCaption = caption("siteCaption", QStringLiteral("官方网站："), 5);
    siteLink = new LinkLabel(infoPanel);
    value(siteLink, "siteLink", 5);
    siteLink->setToolTip(QStringLiteral("访问官方网站"));
    for (QLabel* link : {static_cast<QLabel*>(qqLink), static_cast<QLabel*>(siteLink)})
        link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));

    siteLink->setText(Program.OfficialSiteUrl);
    connect(qqLink, &LinkLabel::clicked, this, &TFrm_About::onQqClicked);
    connect(siteLink, &LinkLabel::clicked, this, &TFrm_About::onSiteLinkClicked);

    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
}

QString TFrm_About::VersionLine() {
    return QStringLiteral("V") + VersionText1(Program.AppVersion) + QStringLiteral("(Build") +
           QString::number(Program.BuildNo) + QStringLiteral(")") + QStringLiteral("[A") +
           QString::number(Server.SrvActDbVer) + QStringLiteral("-S") + QString::number(Server.SrvSysDbVer) +
           QStringLiteral("]") + QStringLiteral("Windows64位");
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
    copyrightLabel->setText(Program.CopyrightLong);
    versionLabel->setText(VersionLine());
}

void TFrm_About::onQqClicked() {
    QGuiApplication::clipboard()->setText(qqLink->text());
    qrx::Shell::openUrl(ContactUrl(qqLink->text()));
}

void TFrm_About::onSiteLinkClicked() {
    QGuiApplication::clipboard()->setText(siteLink->text());
    qrx::Shell::openUrl(Program.OfficialSiteUrl);
}
