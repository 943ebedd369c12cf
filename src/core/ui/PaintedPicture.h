#pragma once

#include <QLabel>
#include <functional>

// A picture drawn by code each time it is painted, at the resolution of the screen it is on: sharp at any screen
// scale, where a pixmap made once at 1x would be stretched. A label, so that captions can sit on it.
class PaintedPicture final : public QLabel {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QSize&)>;
    PaintedPicture(Painter painter, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter m_painter;
};
