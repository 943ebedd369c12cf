#pragma once

#include "report/PreparedPage.h"
#include "report/render/ReportExport.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;

namespace qrx::report {

class PreviewPageView;

// The preview window: one page at a time, zoom (fit width, whole page, percentages), page navigation, printing
// through the print dialog and export to PDF and pictures. Prompts go through previewPrompts().
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    explicit ReportPreview(PreparedReport report, QWidget* parent = nullptr);

    // Shows the preview modally; returns when the operator closes it.
    static void showModal(const PreparedReport& report, QWidget* parent = nullptr);

    int currentPage() const { return m_page; } // 1-based; 0 when the report has no pages
    int pageCount() const { return static_cast<int>(m_report.pages.size()); }
    void goToPage(int page);
    double zoom() const;

    enum class ZoomMode { FitWidth, WholePage, Fixed };
    void setZoom(ZoomMode mode, double factor = 1.0);

    void printReport();
    void exportPdfFile();
    void exportImageFiles(ImageFormat format);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void applyZoom();
    void updateNavigation();
    QString suggestedName(const QString& extension) const;

    PreparedReport m_report;
    int m_page = 0;
    ZoomMode m_zoomMode = ZoomMode::FitWidth;
    double m_zoomFactor = 1.0;

    QScrollArea* m_scroll = nullptr;
    PreviewPageView* m_view = nullptr;
    QAction* m_first = nullptr;
    QAction* m_prior = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageTotal = nullptr;
    QComboBox* m_zoomBox = nullptr;
};

} // namespace qrx::report
