// Drawing a 1,000-row report (40 A4 pages of framed text cells, a header and a footer per page) into a PDF through
// the report painter, against drawing the same boxes and texts straight with QPainter into QPdfWriter. Prints both
// times (best of several runs) and their ratio, then the resident memory before and after 100 reports in this
// process. Build with optimisation for meaningful figures.

#include "render/PagePainter.h"
#include "render/ReportExport.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace qrx::report;

namespace {

constexpr int RowCount = 1000;
constexpr int RowsPerPage = 25;
constexpr double Margin = 10 * UnitsPerMm;
constexpr double RowHeight = 36;
const double ColumnWidths[] = {60, 200, 150, 80, 100, 128};

QFont font(const QString& family, double points, bool bold = false) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

TextItem cell(const QRectF& rect, const QString& text, const QFont& f, Qt::Alignment alignment) {
    TextItem item;
    item.rect = rect;
    item.text = text;
    item.font = f;
    item.alignment = alignment;
    item.frame.sides = 15;
    item.frame.width = 1;
    return item;
}

PreparedReport makeReport() {
    const QFont title = font(QStringLiteral("黑体"), 16, true);
    const QFont body = font(QStringLiteral("宋体"), 9);
    PreparedReport report;
    report.reportName = QStringLiteral("销售明细");
    const int pages = (RowCount + RowsPerPage - 1) / RowsPerPage;
    for (int p = 0; p < pages; ++p) {
        PreparedPage page;
        page.paperSize = QSizeF(210 * UnitsPerMm, 297 * UnitsPerMm);
        TextItem heading = cell(QRectF(Margin, Margin, 718, 40), QStringLiteral("销售明细表"), title, Qt::AlignCenter);
        heading.frame.sides = 0;
        page.items.emplace_back(heading);
        double y = Margin + 50;
        for (int r = p * RowsPerPage; r < std::min(RowCount, (p + 1) * RowsPerPage); ++r) {
            const QStringList texts = {QString::number(r + 1),
                                       QStringLiteral("商品名称 %1 规格 HRB400 Φ%2mm").arg(r).arg(r % 30),
                                       QStringLiteral("华东商贸有限公司第%1分店").arg(r % 17),
                                       QString::number(r % 50 + 1),
                                       QString::number((r % 97) * 12.5, 'f', 2),
                                       QStringLiteral("备注：按时送达")};
            double x = Margin;
            for (int c = 0; c < texts.size(); ++c) {
                const Qt::Alignment alignment =
                    (c == 0 || c == 3 || c == 4 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
                page.items.emplace_back(cell(QRectF(x, y, ColumnWidths[c], RowHeight), texts[c], body, alignment));
                x += ColumnWidths[c];
            }
            y += RowHeight;
        }
        TextItem footer = cell(QRectF(Margin, 1123 - Margin - 24, 718, 20),
                               QStringLiteral("第 %1 页 共 %2 页").arg(p + 1).arg(pages), body, Qt::AlignCenter);
        footer.frame.sides = 0;
        page.items.emplace_back(footer);
        report.pages.push_back(std::move(page));
    }
    return report;
}

// The same boxes and texts with plain QPainter calls: no items, no layout of our own.
void drawStraight(const PreparedReport& report, const QString& fileName) {
    QPdfWriter writer(fileName);
    writer.setPageLayout(pageLayoutOf(report.pages.front()));
    QPainter painter(&writer);
    const double scale = writer.logicalDpiY() / UnitsPerInch;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        painter.save();
        painter.scale(scale, scale);
        for (const PageItem& any : report.pages[p].items) {
            const auto& item = std::get<TextItem>(any);
            if (item.frame.sides) {
                painter.setPen(QPen(item.frame.color, item.frame.width));
                painter.drawRect(item.rect);
            }
            painter.setFont(item.font);
            painter.setPen(item.color);
            painter.drawText(item.rect.adjusted(item.gapX, item.gapY, -item.gapX, -item.gapY),
                             static_cast<int>(item.alignment) | Qt::TextWordWrap, item.text);
        }
        painter.restore();
    }
}

double bestSeconds(int runs, const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const PreparedReport report = makeReport();
    size_t items = 0;
    for (const PreparedPage& page : report.pages)
        items += page.items.size();
    std::printf("report: %zu pages, %zu text items with frames\n", report.pages.size(), items);

    const QString enginePdf = dir.filePath(QStringLiteral("engine.pdf"));
    const QString straightPdf = dir.filePath(QStringLiteral("straight.pdf"));
    exportPdf(report, enginePdf); // warm-up: fonts, caches
    drawStraight(report, straightPdf);
    const double engine = bestSeconds(5, [&] { exportPdf(report, enginePdf); });
    const double straight = bestSeconds(5, [&] { drawStraight(report, straightPdf); });
    std::printf("paintPage into QPdfWriter:        %.3f s (%lld bytes)\n", engine, QFile(enginePdf).size());
    std::printf("straight QPainter into QPdfWriter: %.3f s (%lld bytes)\n", straight, QFile(straightPdf).size());
    std::printf("ratio: %.2f (target within 2)\n", engine / straight);

    for (int i = 0; i < 5; ++i)
        exportPdf(makeReport(), enginePdf);
    const long before = residentKb();
    for (int i = 0; i < 100; ++i)
        exportPdf(makeReport(), enginePdf);
    const long after = residentKb();
    std::printf("resident memory: %ld kB after 5 reports, %ld kB after 100 more (%+ld kB)\n", before, after,
                after - before);
    return 0;
}
