#pragma once

#include "report/PreparedPage.h"

#include <QWidget>

namespace qrx::report {

// One page of a prepared report on screen, drawn by the shared page painter at the given zoom (1 = 100 %,
// one report unit per logical pixel).
class PreviewPageView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPageView(QWidget* parent = nullptr);

    void setPage(const PreparedPage* page);
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    QSize sizeHint() const override;

    static constexpr int Border = 12; // grey space around the paper

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const PreparedPage* m_page = nullptr;
    double m_zoom = 1.0;
};

} // namespace qrx::report
