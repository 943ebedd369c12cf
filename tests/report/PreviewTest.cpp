#include "RenderFixtures.h"
#include "report/ui/PreviewPageView.h"
#include "report/ui/PreviewPrompts.h"
#include "report/ui/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qrx::report;
using namespace qrx::report::testing;

namespace {

// Preset answers: the next file name, whether to print (to a PDF file instead of a printer), errors recorded.
class PresetPrompts : public PreviewPrompts {
public:
    QString saveFileName(QWidget*, const QString& caption, const QString& suggested, const QString&) override {
        captions << caption;
        suggestions << suggested;
        return fileName;
    }
    bool askPrinter(QPrinter& printer, int pageCount, QWidget*) override {
        askedPages = pageCount;
        askedCopies = printer.copyCount();
        if (printTo.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printTo);
        return true;
    }
    void showError(QWidget*, const QString& text) override { errors << text; }

    QString fileName;
    QString printTo;
    QStringList captions;
    QStringList suggestions;
    QStringList errors;
    int askedPages = 0;
    int askedCopies = 0;
};

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        installPreviewPrompts(&m_prompts);
        m_report = billReport(QStringLiteral("销售单"), 3);
        m_report.pages[2].paperSize = QSizeF(241 * UnitsPerMm, 140 * UnitsPerMm);
        m_report.print.copies = 2;
    }
    void TearDown() override { installPreviewPrompts(nullptr); }

    template <typename T> static T* child(const QWidget& preview, const char* name) {
        T* found = preview.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static void trigger(const ReportPreview& preview, const char* action) {
        child<QAction>(preview, action)->trigger();
    }

    PresetPrompts m_prompts;
    PreparedReport m_report;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PreviewTest, OpensModallyShowsTheFirstPageAndReturnsWhenClosed) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<ReportPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->windowTitle(), QStringLiteral("打印预览 - 销售单"));
        EXPECT_EQ(preview->currentPage(), 1);
        EXPECT_EQ(preview->pageCount(), 3);
        // The page is painted: the title's ink shows in a grab of the view.
        const QImage shot = child<PreviewPageView>(*preview, "pageView")->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height() / 5; ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 60 ? 1 : 0;
        EXPECT_GT(dark, 50);
        checked = true;
        trigger(*preview, "actClose");
    });
    ReportPreview::showModal(m_report);
    EXPECT_TRUE(checked);
}

TEST_F(PreviewTest, NavigatesWithinThePages) {
    ReportPreview preview(m_report);
    preview.show();
    struct Step {
        const char* action;
        int page;
        bool priorEnabled;
        bool nextEnabled;
    };
    for (const Step& step :
         {Step{"actNextPage", 2, true, true}, Step{"actNextPage", 3, true, false}, Step{"actNextPage", 3, true, false},
          Step{"actFirstPage", 1, false, true}, Step{"actPriorPage", 1, false, true},
          Step{"actLastPage", 3, true, false}, Step{"actPriorPage", 2, true, true}}) {
        trigger(preview, step.action);
        EXPECT_EQ(preview.currentPage(), step.page) << step.action;
        EXPECT_EQ(child<QAction>(preview, "actPriorPage")->isEnabled(), step.priorEnabled) << step.action;
        EXPECT_EQ(child<QAction>(preview, "actNextPage")->isEnabled(), step.nextEnabled) << step.action;
        EXPECT_EQ(child<QSpinBox>(preview, "pageBox")->value(), step.page);
    }
    child<QSpinBox>(preview, "pageBox")->setValue(1);
    EXPECT_EQ(preview.currentPage(), 1);
}

TEST_F(PreviewTest, ZoomFitsWidthOrPageOrTakesAPercentage) {
    ReportPreview preview(m_report);
    preview.resize(1000, 800);
    preview.show();
    auto* box = child<QComboBox>(preview, "zoomBox");
    auto* scroll = child<QScrollArea>(preview, "pageScroll");
    auto* view = child<PreviewPageView>(preview, "pageView");
    const QSizeF a4 = m_report.pages[0].paperSize;

    box->setCurrentText(QStringLiteral("200%"));
    EXPECT_DOUBLE_EQ(preview.zoom(), 2.0);
    EXPECT_EQ(view->width(), static_cast<int>(std::ceil(a4.width() * 2)) + 2 * PreviewPageView::Border);

    box->setCurrentText(QStringLiteral("适合页宽"));
    EXPECT_LE(view->width(), scroll->viewport()->width());
    EXPECT_GT(view->width(), scroll->viewport()->width() - 40);

    box->setCurrentText(QStringLiteral("整页"));
    EXPECT_LE(view->width(), scroll->viewport()->width());
    EXPECT_LE(view->height(), scroll->viewport()->height());

    // Whole page follows the page: the wide third page gets its own zoom.
    const double a4Zoom = preview.zoom();
    trigger(preview, "actLastPage");
    EXPECT_NE(preview.zoom(), a4Zoom);
    EXPECT_LE(view->height(), scroll->viewport()->height());

    preview.setZoom(ReportPreview::ZoomMode::Fixed, 0.5);
    EXPECT_EQ(box->currentText(), QStringLiteral("50%"));
}

TEST_F(PreviewTest, ExportsThroughThePresetFileNames) {
    ReportPreview preview(m_report);
    struct Case {
        const char* action;
        const char* file;
        QStringList written;
    };
    const std::vector<Case> cases = {
        {"actExportPdf", "bill.pdf", {QStringLiteral("bill.pdf")}},
        {"actExportPng",
         "bill.png",
         {QStringLiteral("bill_1.png"), QStringLiteral("bill_2.png"), QStringLiteral("bill_3.png")}},
        {"actExportTiff", "bill.tif", {QStringLiteral("bill_1.tif"), QStringLiteral("bill_3.tif")}},
        {"actExportBmp", "bill.bmp", {QStringLiteral("bill_2.bmp")}},
        {"actExportGif", "bill.gif", {QStringLiteral("bill_1.gif")}},
        {"actExportJpeg", "bill.jpg", {QStringLiteral("bill_3.jpg")}},
    };
    for (const Case& c : cases) {
        m_prompts.fileName = m_dir.filePath(QString::fromLatin1(c.file));
        trigger(preview, c.action);
        for (const QString& name : c.written)
            EXPECT_TRUE(QFile::exists(m_dir.filePath(name))) << c.action << " " << name.toStdString();
    }
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_prompts.captions.first(), QStringLiteral("导出为PDF文件"));
    EXPECT_TRUE(m_prompts.suggestions.first().endsWith(QStringLiteral("销售单.pdf")));
    const ToolResult text =
        runTool(QStringLiteral("pdftotext"), {m_dir.filePath(QStringLiteral("bill.pdf")), QStringLiteral("-")});
    if (text.found) {
        EXPECT_EQ(text.output.count(QStringLiteral("可口可乐")), 3);
    }

    // Cancelled: nothing written; a place that cannot be written: the message is shown, the preview stays.
    m_prompts.fileName.clear();
    trigger(preview, "actExportPdf");
    m_prompts.fileName = m_dir.filePath(QStringLiteral("missing/bill.pdf"));
    trigger(preview, "actExportPdf");
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors.first().contains(QStringLiteral("missing/bill.pdf")));
}

TEST_F(PreviewTest, PrintButtonPrintsTheChosenRangeAfterThePrintDialog) {
    ReportPreview preview(m_report);
    trigger(preview, "actPrint"); // dialog cancelled: nothing printed
    EXPECT_EQ(m_prompts.askedPages, 3);
    EXPECT_EQ(m_prompts.askedCopies, 2);

    m_prompts.printTo = m_dir.filePath(QStringLiteral("printed.pdf"));
    trigger(preview, "actPrint");
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(QLatin1Char('\n')).toStdString();
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {m_prompts.printTo});
    if (!info.found)
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    EXPECT_TRUE(info.output.simplified().contains(QStringLiteral("Pages: 3"))) << info.output.toStdString();
}

TEST_F(PreviewTest, AReportWithoutPagesOpensAndOffersNothingToDo) {
    ReportPreview preview(PreparedReport{});
    preview.show();
    EXPECT_EQ(preview.currentPage(), 0);
    EXPECT_FALSE(child<QAction>(preview, "actPrint")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(preview, "btnExport")->isEnabled());
    EXPECT_FALSE(child<QAction>(preview, "actNextPage")->isEnabled());
    trigger(preview, "actLastPage");
    child<QComboBox>(preview, "zoomBox")->setCurrentText(QStringLiteral("整页"));
    EXPECT_EQ(preview.currentPage(), 0);
}
