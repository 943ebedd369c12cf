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
    : QWidget(host), GridPanel1(new QWidget(this)), AID_Content(new ActivityIndicator(GridPanel1)),
      LB_Content(new QLabel(QStringLiteral("正在加载数据，请稍候......"), GridPanel1)),
      SpeedButton1(new QToolButton(GridPanel1)), Timer_Run(new QTimer(this)) {
    setObjectName(QStringLiteral("TFrm_WaitLoading1"));
    resize(DesignedWidth, DesignedHeight);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);

    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->resize(450, 180);
    GridPanel1->setAutoFillBackground(true);
    QPalette pal = GridPanel1->palette();
    pal.setColor(QPalette::Window, kBoxBlue);
    GridPanel1->setPalette(pal);

    AID_Content->setObjectName(QStringLiteral("AID_Content"));
    AID_Content->setColor(Qt::white); // white on the blue box
    LB_Content->setObjectName(QStringLiteral("LB_Content"));
    LB_Content->setWordWrap(true);
    LB_Content->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    LB_Content->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 16px;"));
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("X"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFixedSize(23, 24);
    SpeedButton1->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_WaitLoading1::SpeedButton1Click);

    GridPanel1->installEventFilter(this);
    layOutBox();
    GridPanel1->hide();

    Timer_Run->setInterval(500);
    connect(Timer_Run, &QTimer::timeout, this, &TFrm_WaitLoading1::Timer_RunTimer);
    if (host)
        host->installEventFilter(this);
    StartWaitAnimation();
}

void TFrm_WaitLoading1::StartWaitAnimation() {
    AID_Content->setAnimate(true);
    DotMarker.clear();
    Timer_Run->start();
}

void TFrm_WaitLoading1::Timer_RunTimer() {
    PlainText = LB_Content->text();
    PlainText.remove(QLatin1Char('.'));
    BaseText = PlainText;
    if (PlainText.isEmpty())
        return;
    if (DotMarker.size() < 6)
        DotMarker += QLatin1Char('.');
    else
        DotMarker = QStringLiteral(".");
    LB_Content->setText(BaseText + DotMarker);
}

void TFrm_WaitLoading1::SpeedButton1Click() {
    SetMainMenuEnabled(true);
    if (WaitOverlayBox)
        WaitOverlayBox->setVisible(false);
    if (WaitOverlayShade)
        WaitOverlayShade->setVisible(false);
}

void TFrm_WaitLoading1::setShade(bool shade) {
    m_shade = shade;
    GridPanel1->setVisible(!shade);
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
    const int w = GridPanel1->width();
    const int h = GridPanel1->height();
    const int textLeft = w * 25 / 100;
    const int closeLeft = w * 81 / 100;
    const int firstRow = h * 60 / 100;
    AID_Content->move((textLeft - AID_Content->width()) / 2, (h - AID_Content->height()) / 2);
    LB_Content->setGeometry(textLeft, 0, closeLeft - textLeft, std::max(firstRow - 9, 0));
    SpeedButton1->move(w - 6 - SpeedButton1->width(), (30 - SpeedButton1->height()) / 2);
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
    GridPanel1->move((width() - GridPanel1->width()) / 2, (height() - GridPanel1->height()) / 2);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, GridPanel1->width(), GridPanel1->height()), 10, 10);
    GridPanel1->setMask(QRegion(path.toFillPolygon().toPolygon()));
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
    if (watched == GridPanel1 && event->type() == QEvent::Resize)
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
            box->GridPanel1->resize(box->GridPanel1->width(), client.height() / 2);
        if (client.width() < box->width())
            box->GridPanel1->resize(client.width() / 5 * 4, box->height() / 5 * 4);
    }
    box->setShade(false);
    box->StartWaitAnimation();
    box->LB_Content->setText(text);
    box->coverHost();
    box->raise();
    box->setVisible(true);
    box->repaint();
}
