#include "core/ui/PaintedPicture.h"

#include <QPainter>
#include <utility>

PaintedPicture::PaintedPicture(Painter painter, QWidget* parent) : QLabel(parent), m_painter(std::move(painter)) {}

void PaintedPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    m_painter(p, size());
}
