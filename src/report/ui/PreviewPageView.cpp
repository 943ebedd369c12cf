#include "report/ui/PreviewPageView.h"

#include "report/render/PagePainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace qrx::report {

PreviewPageView::PreviewPageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPageView::setPage(const PreparedPage* page) {
    m_page = page;
    resize(sizeHint());
    update();
}

void PreviewPageView::setZoom(double zoom) {
    m_zoom = std::clamp(zoom, 0.05, 10.0);
    resize(sizeHint());
    update();
}

QSize PreviewPageView::sizeHint() const {
    const QSizeF paper = m_page ? m_page->paperSize : QSizeF(0, 0);
    return QSize(static_cast<int>(std::ceil(paper.width() * m_zoom)) + 2 * Border,
                 static_cast<int>(std::ceil(paper.height() * m_zoom)) + 2 * Border);
}

void PreviewPageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 128));
    if (!m_page)
        return;
    const QRectF paper(Border, Border, m_page->paperSize.width() * m_zoom, m_page->paperSize.height() * m_zoom);
    painter.fillRect(paper.translated(3, 3), QColor(64, 64, 64));
    painter.fillRect(paper, Qt::white);
    painter.setClipRect(paper);
    painter.translate(paper.topLeft());
    painter.scale(m_zoom, m_zoom);
    paintPage(*m_page, painter);
}

} // namespace qrx::report
