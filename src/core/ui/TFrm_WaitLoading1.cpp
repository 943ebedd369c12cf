#include "core/ui/TFrm_WaitLoading1.h"

#include "core/ui/MainFormUi.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {
const QColor kBoxBlue(24, 144, 255);
}

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(48, 48);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void ActivityIndicator::setAnimate(bool on) {
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

bool ActivityIndicator::animating() const {
    return m_timer->isActive();
}

void ActivityIndicator::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
    const QColor base = m_color.isValid() ? m_color : palette().color(QPalette::Highlight);
    for (int i = 0; i < 8; ++i) {
        QColor c(base);
        c.setAlphaF(0.25 + 0.75 * ((8 - i) % 8) / 8.0);
        p.setPen(QPen(c, 5, Qt::SolidLine, Qt::FlatCap));
        const int start = -(m_angle + i * 45) * 16;
        p.drawArc(r, start, -30 * 16);
    }
}

TFrm_WaitLoading1::TFrm_WaitLoading1(QWidget* host)
    : QWidget(host), boxPanel(new QWidget(this)), spinner(new ActivityIndicator(boxPanel)),
      waitTextLabel(new QLabel(QStringLiteral("正在加载数据，请稍候......"), boxPanel)),
      closeButton(new QToolButton(boxPanel)), dotTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("TFrm_WaitLoading1"));
    resize(DesignedWidth, DesignedHeight);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);

    boxPanel->setObjectName(QStringLiteral("boxPanel"));
    boxPanel->resize(450, 180);
    boxPanel->setAutoFillBackground(true);
    QPalette pal = boxPanel->palette();
    pal.setColor(QPalette::Window, kBoxBlue);
    boxPanel->setPalette(pal);

    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setColor(Qt::white); // white on the blue box
    waitTextLabel->setObjectName(QStringLiteral("waitTextLabel"));
    waitTextLabel->setWordWrap(true);
    waitTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    waitTextLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 16px;"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setText(QStringLiteral("X"));
    closeButton->setAutoRaise(true);
    closeButton->setFixedSize(23, 24);
    closeButton->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QToolButton::clicked, this, &TFrm_WaitLoading1::onCloseClicked);

    boxPanel->installEventFilter(this);
    layOutBox();
    boxPanel->hide();

    dotTimer->setInterval(500);
    connect(dotTimer, &QTimer::timeout, this, &TFrm_WaitLoading1::onDotTimer);
    if (host)
        host->installEventFilter(this);
    StartWaitAnimation();
}

void TFrm_WaitLoading1::StartWaitAnimation() {
    spinner->setAnimate(true);
    DotMarker.clear();
    dotTimer->start();
}

void TFrm_WaitLoading1::onDotTimer() {
    PlainText = waitTextLabel->text();
    PlainText.remove(QLatin1Char('.'));
    BaseText = PlainText;
    if (PlainText.isEmpty())
        return;
    if (DotMarker.size() < 6)
        DotMarker += QLatin1Char('.');
    else
        DotMarker = QStringLiteral(".");
    waitTextLabel->setText(BaseText + DotMarker);
}

void TFrm_WaitLoading1::onCloseClicked() {
    SetMainMenuEnabled(true);
    if (WaitOverlayBox)
        WaitOverlayBox->setVisible(false);
    if (WaitOverlayShade)
        WaitOverlayShade->setVisible(false);
}

void TFrm_WaitLoading1::setShade(bool shade) {
    m_shade = shade;
    boxPanel->setVisible(!shade);
    // The shade takes the keyboard from the window under it as it takes the mouse.
    if (shade)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    update();
}

// The box's grid: columns of 25, 56 and 19 per cent (indicator, text, close button), rows of 60 and 40 per cent.
// The indicator is centred over both rows, the text stands at the bottom of the first row, 9 pixels above its
// end, and the close button sits at the top right, 6 pixels in.
void TFrm_WaitLoading1::layOutBox() {
    const int w = boxPanel->width();
    const int h = boxPanel->height();
    const int textLeft = w * 25 / 100;
    const int closeLeft = w * 81 / 100;
    const int firstRow = h * 60 / 100;
    spinner->move((textLeft - spinner->width()) / 2, (h - spinner->height()) / 2);
    waitTextLabel->setGeometry(textLeft, 0, closeLeft - textLeft, std::max(firstRow - 9, 0));
    closeButton->move(w - 6 - closeButton->width(), (30 - closeButton->height()) / 2);
}

bool TFrm_WaitLoading1::isKeyForHost(QObject* receiver, const QEvent* event) const {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        break;
    default:
        return false;
    }
    const QWidget* host = parentWidget();
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    return m_shade && isVisible() && host && widget && (widget == host || host->isAncestorOf(widget));
}

void TFrm_WaitLoading1::coverHost() {
    QWidget* host = parentWidget();
    if (!host)
        return;
    QRect area = host->rect();
    if (auto* main = qobject_cast<QMainWindow*>(host); main && main->menuWidget() && main->menuWidget()->isVisible())
        area.setTop(main->menuWidget()->geometry().bottom() + 1);
    setGeometry(area);
}

void TFrm_WaitLoading1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    boxPanel->move((width() - boxPanel->width()) / 2, (height() - boxPanel->height()) / 2);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, boxPanel->width(), boxPanel->height()), 10, 10);
    boxPanel->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TFrm_WaitLoading1::paintEvent(QPaintEvent*) {
    if (!m_shade)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 8)); // nearly invisible, yet it takes the mouse
}

bool TFrm_WaitLoading1::eventFilter(QObject* watched, QEvent* event) {
    if (isKeyForHost(watched, event)) {
        event->accept(); // an accepted shortcut override keeps the window's shortcuts from firing too
        return true;
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        coverHost();
    if (watched == boxPanel && event->type() == QEvent::Resize)
        layOutBox();
    return QWidget::eventFilter(watched, event);
}

void TFrm_WaitLoading1::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ShowWaitOverlay(QWidget* host, bool show, const QString& text) {
    SetMainMenuEnabled(!show);
    if (!show) {
        if (WaitOverlayBox) {
            WaitOverlayBox->setVisible(false);
            delete WaitOverlayBox.data();
        }
        WaitOverlayBox = nullptr;
        if (WaitOverlayShade) {
            WaitOverlayShade->setVisible(false);
            delete WaitOverlayShade.data();
        }
        WaitOverlayShade = nullptr;
        return;
    }
    // A second overlay replaces the first: its windows go, so no pair is left behind unreachable.
    if (WaitOverlayBox || WaitOverlayShade) {
        delete WaitOverlayBox.data();
        delete WaitOverlayShade.data();
    }
    if (!host)
        return;

    auto* shade = new TFrm_WaitLoading1(host);
    WaitOverlayShade = shade;
    shade->setShade(true);
    shade->coverHost();
    shade->raise();
    shade->setVisible(true);

    auto* box = new TFrm_WaitLoading1(host);
    WaitOverlayBox = box;
    QRect client = host->rect();
    if (auto* main = qobject_cast<QMainWindow*>(host); main && main->menuWidget() && main->menuWidget()->isVisible())
        client.setTop(main->menuWidget()->geometry().bottom() + 1);
    if (client.height() < box->height() || client.width() < box->width()) {
        if (client.height() < box->height())
            box->boxPanel->resize(box->boxPanel->width(), client.height() / 2);
        if (client.width() < box->width())
            box->boxPanel->resize(client.width() / 5 * 4, box->height() / 5 * 4);
    }
    box->setShade(false);
    box->StartWaitAnimation();
    box->waitTextLabel->setText(text);
    box->coverHost();
    box->raise();
    box->setVisible(true);
    box->repaint();
}
