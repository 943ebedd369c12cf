#include "report/ui/ReportPreview.h"

#include "platform/Error.h"
#include "report/print/ReportPrinter.h"
#include "report/ui/PreviewPageView.h"
#include "report/ui/PreviewPrompts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace qrx::report {
namespace {

struct ZoomChoice {
    const char16_t* caption;
    ReportPreview::ZoomMode mode;
    double factor;
};

const ZoomChoice zoomChoices[] = {
    {u"适合页宽", ReportPreview::ZoomMode::FitWidth, 1.0}, {u"整页", ReportPreview::ZoomMode::WholePage, 1.0},
    {u"50%", ReportPreview::ZoomMode::Fixed, 0.5},         {u"75%", ReportPreview::ZoomMode::Fixed, 0.75},
    {u"100%", ReportPreview::ZoomMode::Fixed, 1.0},        {u"150%", ReportPreview::ZoomMode::Fixed, 1.5},
    {u"200%", ReportPreview::ZoomMode::Fixed, 2.0},
};

struct ImageChoice {
    ImageFormat format;
    const char16_t* caption;
    const char* objectName;
    const char16_t* filter;
};

const ImageChoice imageChoices[] = {
    {ImageFormat::Png, u"导出为PNG图片", "actExportPng", u"PNG图片 (*.png)"},
    {ImageFormat::Tiff, u"导出为TIFF图片", "actExportTiff", u"TIFF图片 (*.tif *.tiff)"},
    {ImageFormat::Bmp, u"导出为BMP图片", "actExportBmp", u"BMP图片 (*.bmp)"},
    {ImageFormat::Gif, u"导出为GIF图片", "actExportGif", u"GIF图片 (*.gif)"},
    {ImageFormat::Jpeg, u"导出为JPEG图片", "actExportJpeg", u"JPEG图片 (*.jpg *.jpeg)"},
};

QString text(const char16_t* s) {
    return QString::fromUtf16(s);
}

} // namespace

ReportPreview::ReportPreview(PreparedReport report, QWidget* parent) : QDialog(parent), m_report(std::move(report)) {
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(m_report.reportName.isEmpty() ? QStringLiteral("打印预览")
                                                 : QStringLiteral("打印预览 - ") + m_report.reportName);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setModal(true);
    resize(900, 700);
    buildWindow();
    m_page = m_report.pages.empty() ? 0 : 1;
    m_view->setPage(m_page > 0 ? &m_report.pages.front() : nullptr);
    updateNavigation();
}

void ReportPreview::showModal(const PreparedReport& report, QWidget* parent) {
    ReportPreview preview(report, parent);
    preview.exec();
}

void ReportPreview::buildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(bar);

    QAction* print = bar->addAction(QStringLiteral("打印"), this, &ReportPreview::printReport);
    print->setObjectName(QStringLiteral("actPrint"));
    print->setEnabled(!m_report.pages.empty());

    auto* exportMenu = new QMenu(this);
    QAction* pdf = exportMenu->addAction(QStringLiteral("导出为PDF文件"), this, &ReportPreview::exportPdfFile);
    pdf->setObjectName(QStringLiteral("actExportPdf"));
    for (const ImageChoice& choice : imageChoices) {
        QAction* action = exportMenu->addAction(text(choice.caption), this,
                                                [this, format = choice.format] { exportImageFiles(format); });
        action->setObjectName(QString::fromLatin1(choice.objectName));
    }
    auto* exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("btnExport"));
    exportButton->setText(QStringLiteral("导出"));
    exportButton->setMenu(exportMenu);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    exportButton->setEnabled(!m_report.pages.empty());
    bar->addWidget(exportButton);
    bar->addSeparator();

    m_first = bar->addAction(QStringLiteral("首页"), this, [this] { goToPage(1); });
    m_first->setObjectName(QStringLiteral("actFirstPage"));
    m_prior = bar->addAction(QStringLiteral("上一页"), this, [this] { goToPage(m_page - 1); });
    m_prior->setObjectName(QStringLiteral("actPriorPage"));
    m_prior->setShortcut(QKeySequence::MoveToPreviousPage);
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("pageBox"));
    m_pageBox->setRange(m_report.pages.empty() ? 0 : 1, std::max(0, pageCount()));
    m_pageBox->setKeyboardTracking(false);
    bar->addWidget(m_pageBox);
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) { goToPage(page); });
    m_pageTotal = new QLabel(QStringLiteral(" / %1 页 ").arg(pageCount()), bar);
    m_pageTotal->setObjectName(QStringLiteral("pageTotal"));
    bar->addWidget(m_pageTotal);
    m_next = bar->addAction(QStringLiteral("下一页"), this, [this] { goToPage(m_page + 1); });
    m_next->setObjectName(QStringLiteral("actNextPage"));
    m_next->setShortcut(QKeySequence::MoveToNextPage);
    m_last = bar->addAction(QStringLiteral("末页"), this, [this] { goToPage(pageCount()); });
    m_last->setObjectName(QStringLiteral("actLastPage"));
    bar->addSeparator();

    bar->addWidget(new QLabel(QStringLiteral("缩放 "), bar));
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    for (const ZoomChoice& choice : zoomChoices)
        m_zoomBox->addItem(text(choice.caption));
    bar->addWidget(m_zoomBox);
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(zoomChoices)))
            setZoom(zoomChoices[index].mode, zoomChoices[index].factor);
    });
    bar->addSeparator();
    QAction* close = bar->addAction(QStringLiteral("关闭"), this, &QDialog::reject);
    close->setObjectName(QStringLiteral("actClose"));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PreviewPageView;
    m_view->setObjectName(QStringLiteral("pageView"));
    m_scroll->setWidget(m_view);
    layout->addWidget(m_scroll, 1);
}

void ReportPreview::goToPage(int page) {
    if (m_report.pages.empty())
        return;
    page = std::clamp(page, 1, pageCount());
    if (page != m_page) {
        m_page = page;
        m_view->setPage(&m_report.pages[static_cast<size_t>(page - 1)]);
        applyZoom(); // pages may differ in size
        m_scroll->verticalScrollBar()->setValue(0);
    }
    updateNavigation();
}

double ReportPreview::zoom() const {
    return m_view->zoom();
}

void ReportPreview::setZoom(ZoomMode mode, double factor) {
    m_zoomMode = mode;
    m_zoomFactor = factor;
    const int index = [&] {
        for (int i = 0; i < static_cast<int>(std::size(zoomChoices)); ++i) {
            if (zoomChoices[i].mode == mode &&
                (mode != ZoomMode::Fixed || qFuzzyCompare(zoomChoices[i].factor, factor)))
                return i;
        }
        return -1;
    }();
    if (index >= 0 && m_zoomBox->currentIndex() != index) {
        const QSignalBlocker blocker(m_zoomBox);
        m_zoomBox->setCurrentIndex(index);
    }
    applyZoom();
}

void ReportPreview::applyZoom() {
    if (m_page == 0)
        return;
    const QSizeF paper = m_report.pages[static_cast<size_t>(m_page - 1)].paperSize;
    if (paper.isEmpty())
        return;
    // The room the page has when the vertical scroll bar shows, so fitting does not toggle it.
    const QSize room =
        m_scroll->maximumViewportSize() - QSize(2 * PreviewPageView::Border, 2 * PreviewPageView::Border);
    const double scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    switch (m_zoomMode) {
    case ZoomMode::FitWidth:
        m_view->setZoom((room.width() - scrollBar - 2) / paper.width()); // 2: rounding up of the page's size
        break;
    case ZoomMode::WholePage:
        m_view->setZoom(std::min((room.width() - 2) / paper.width(), (room.height() - 2) / paper.height()));
        break;
    case ZoomMode::Fixed:
        m_view->setZoom(m_zoomFactor);
        break;
    }
}

void ReportPreview::updateNavigation() {
    m_first->setEnabled(m_page > 1);
    m_prior->setEnabled(m_page > 1);
    m_next->setEnabled(m_page > 0 && m_page < pageCount());
    m_last->setEnabled(m_page > 0 && m_page < pageCount());
    const QSignalBlocker blocker(m_pageBox);
    m_pageBox->setValue(m_page);
}

void ReportPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_zoomMode != ZoomMode::Fixed)
        applyZoom();
}

void ReportPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    applyZoom();
}

QString ReportPreview::suggestedName(const QString& extension) const {
    QString name = m_report.reportName.isEmpty() ? QStringLiteral("report") : m_report.reportName;
    // A report name is not a path.
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|]"));
    name.replace(unsafe, QStringLiteral("_"));
    return QDir::home().filePath(name + QLatin1Char('.') + extension);
}

void ReportPreview::printReport() {
    if (m_report.pages.empty())
        return;
    try {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinterForDialog(printer, m_report);
        if (!previewPrompts().askPrinter(printer, pageCount(), this))
            return;
        printPages(m_report, printer);
    } catch (const Error& error) {
        previewPrompts().showError(this, error.message());
    }
}

void ReportPreview::exportPdfFile() {
    if (m_report.pages.empty())
        return;
    const QString fileName = previewPrompts().saveFileName(
        this, QStringLiteral("导出为PDF文件"), suggestedName(QStringLiteral("pdf")), QStringLiteral("PDF文件 (*.pdf)"));
    if (fileName.isEmpty())
        return;
    try {
        exportPdf(m_report, fileName);
    } catch (const Error& error) {
        previewPrompts().showError(this, error.message());
    }
}

void ReportPreview::exportImageFiles(ImageFormat format) {
    if (m_report.pages.empty())
        return;
    const auto* choice = std::find_if(std::begin(imageChoices), std::end(imageChoices),
                                      [format](const ImageChoice& c) { return c.format == format; });
    const QString fileName = previewPrompts().saveFileName(this, text(choice->caption),
                                                           suggestedName(imageExtension(format)), text(choice->filter));
    if (fileName.isEmpty())
        return;
    try {
        exportImages(m_report, fileName, format);
    } catch (const Error& error) {
        previewPrompts().showError(this, error.message());
    }
}

} // namespace qrx::report
