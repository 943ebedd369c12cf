#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;

// A spinning ring, the activity indicator of the wait window and of the windows that load in the background.
// It paints in the palette's highlight colour unless given a colour that shows on its own background.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);
    void setAnimate(bool on);
    bool animating() const;
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
    QColor m_color;
};

// The wait window. As the shade it is a nearly transparent layer over its host's client area that takes the
// mouse; as the box it shows a rounded blue panel with the indicator, the wait text with growing dots and a
// close button, centred over the host.
class TFrm_WaitLoading1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 451;
    static constexpr int DesignedHeight = 182;

    explicit TFrm_WaitLoading1(QWidget* host);

    void StartWaitAnimation();
    void onDotTimer(); // one step of the dot animation (every 500 ms)
    void onCloseClicked();
    void setShade(bool shade);
    void coverHost(); // lays the window over the host's client area ("maximised" in it)

    QWidget* boxPanel;
    ActivityIndicator* spinner;
    QLabel* waitTextLabel;
    QToolButton* closeButton;
    QTimer* dotTimer;
    QString DotMarker;
    QString PlainText;
    QString BaseText;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layOutBox();
    bool isKeyForHost(QObject* receiver, const QEvent* event) const;

    bool m_shade = false;
};

// The overlay of the running job: one pair of windows for the whole program.
inline QPointer<TFrm_WaitLoading1> WaitOverlayShade;
inline QPointer<TFrm_WaitLoading1> WaitOverlayBox;

// Shows (with the wait text) or removes the wait overlay over the host; user-interface thread only.
void ShowWaitOverlay(QWidget* host, bool show, const QString& text);
