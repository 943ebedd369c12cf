// Drawing a 1,000-row report into a PDF through the report painter, against drawing the same texts, frames, lines
// and pictures straight with QPainter. Both draw in device coordinates at the same sizes: the straight drawing
// scales positions itself and lets Qt size the fonts in points for the device. Page 1 of both is rendered to an
// image first and the share of differing pixels printed, so that the two are known to draw the same page.
// Prints both times (medians of nine runs each, the two taking turns) and their ratio, then the resident memory before
// and after 100 reports in this process. Build with optimisation for meaningful figures.
//
//   RenderPdfBench [DIR]   also writes DIR/engine-page1.png and DIR/straight-page1.png to compare by eye

#include "Seconds.h"
#include "report/render/PagePainter.h"
#include "report/render/ReportExport.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace qrx::report;

namespace {

constexpr int RowCount = 1000;
constexpr int RowsPerPage = 25;
constexpr double Margin = 10 * UnitsPerMm;
constexpr double RowHeight = 30;
const double ColumnWidths[] = {50, 220, 160, 70, 90, 128};

QFont font(const QString& family, double points, bool bold = false) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

TextItem cell(const QRectF& rect, const QString& text, const QFont& f, Qt::Alignment alignment, int frame = 15) {
    TextItem item;
    item.rect = rect;
    item.text = text;
    item.font = f;
    item.alignment = alignment;
    item.frame.sides = frame;
    item.frame.width = 1;
    return item;
}

QImage logo() {
    QImage image(120, 60, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x, 90 + y * 2, 200 - x / 2));
    return image;
}

// Sales lines as a bill printer produces them: Chinese and Latin names of varied length, quantities, amounts.
PreparedReport makeReport() {
    static const QImage logoImage = logo();
    const QFont title = font(QStringLiteral("黑体"), 16, true);
    const QFont body = font(QStringLiteral("宋体"), 9);
    const QFont latin = font(QStringLiteral("Arial"), 9);
    static const QStringList goods = {QStringLiteral("螺纹钢 HRB400 Φ%1mm"), QStringLiteral("Coca-Cola 330ml × %1"),
                                      QStringLiteral("普通硅酸盐水泥 P.O %1.5"),
                                      QStringLiteral("A4 copy paper %1 g/m²"), QStringLiteral("镀锌钢管 DN%1")};
    PreparedReport report;
    report.reportName = QStringLiteral("销售明细");
    const int pages = (RowCount + RowsPerPage - 1) / RowsPerPage;
    for (int p = 0; p < pages; ++p) {
        PreparedPage page;
        page.paperSize = QSizeF(210 * UnitsPerMm, 297 * UnitsPerMm);
        PictureItem picture;
        picture.rect = QRectF(Margin, Margin, 120, 60);
        picture.image = logoImage;
        page.items.emplace_back(picture);
        page.items.emplace_back(
            cell(QRectF(Margin + 130, Margin, 588, 40), QStringLiteral("销售明细表"), title, Qt::AlignCenter, 0));
        page.items.emplace_back(cell(QRectF(Margin + 130, Margin + 40, 588, 20),
                                     QStringLiteral("Customer: 华东商贸有限公司 · Order %1").arg(20240000 + p), latin,
                                     Qt::AlignHCenter | Qt::AlignVCenter, 0));
        LineItem rule;
        rule.from = QPointF(Margin, Margin + 66);
        rule.to = QPointF(Margin + 718, Margin + 66);
        rule.width = 2;
        page.items.emplace_back(rule);
        double y = Margin + 74;
        for (int r = p * RowsPerPage; r < std::min(RowCount, (p + 1) * RowsPerPage); ++r) {
            const QStringList texts = {QString::number(r + 1),
                                       goods[r % goods.size()].arg(r % 40 + 6),
                                       QStringLiteral("华东商贸有限公司第%1分店").arg(r % 17),
                                       QString::number(r % 50 + 1),
                                       QString::number((r % 97) * 12.5, 'f', 2),
                                       r % 3 ? QStringLiteral("按时送达") : QStringLiteral("Deliver before noon")};
            double x = Margin;
            for (int c = 0; c < texts.size(); ++c) {
                const Qt::Alignment alignment =
                    (c == 0 || c == 3 || c == 4 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
                page.items.emplace_back(cell(QRectF(x, y, ColumnWidths[c], RowHeight), texts[c],
                                             c == 1 && r % 5 == 1 ? latin : body, alignment));
                x += ColumnWidths[c];
            }
            y += RowHeight;
        }
        LineItem closing = rule;
        closing.from.setY(y + 6);
        closing.to.setY(y + 6);
        closing.width = 1;
        page.items.emplace_back(closing);
        page.items.emplace_back(cell(QRectF(Margin, 1123 - Margin - 24, 718, 20),
                                     QStringLiteral("第 %1 页 共 %2 页").arg(p + 1).arg(pages), body, Qt::AlignCenter,
                                     0));
        report.pages.push_back(std::move(page));
    }
    return report;
}

// One page with plain QPainter calls in device coordinates: no items of our own, no layout of our own.
void drawStraight(const PreparedPage& page, QPainter& painter, double scale) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const auto device = [scale](const QRectF& r) {
        return QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
    };
    for (const PageItem& any : page.items) {
        if (const auto* text = std::get_if<TextItem>(&any)) {
            if (text->frame.sides) {
                painter.setPen(
                    QPen(text->frame.color, text->frame.width * scale, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(device(text->rect));
            }
            painter.setFont(text->font); // points: Qt sizes them for the device
            painter.setPen(text->color);
            painter.drawText(device(text->rect.adjusted(text->gapX, text->gapY, -text->gapX, -text->gapY)),
                             static_cast<int>(text->alignment) | Qt::TextWordWrap, text->text);
        } else if (const auto* line = std::get_if<LineItem>(&any)) {
            painter.setPen(QPen(line->color, line->width * scale, Qt::SolidLine, Qt::SquareCap));
            painter.drawLine(line->from * scale, line->to * scale);
        } else if (const auto* picture = std::get_if<PictureItem>(&any)) {
            painter.drawImage(device(picture->rect), picture->image);
        }
    }
}

void straightPdf(const PreparedReport& report, const QString& fileName) {
    QPdfWriter writer(fileName);
    writer.setPageLayout(pageLayoutOf(report.pages.front()));
    QPainter painter(&writer);
    const double scale = writer.logicalDpiY() / UnitsPerInch;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        drawStraight(report.pages[p], painter, scale);
    }
}

QImage straightImage(const PreparedPage& page, double dpi) {
    const double scale = dpi / UnitsPerInch;
    QImage image(QSizeF(page.paperSize * scale).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    QPainter painter(&image);
    drawStraight(page, painter, scale);
    return image;
}

// Share of pixels whose grey levels differ by more than a quarter of the range.
double differingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
    return double(differing) / (double(a.width()) * a.height());
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The pages of a PDF as its page objects count them.
int pdfPageCount(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = f.readAll();
    if (!pdf.startsWith("%PDF-"))
        return -1;
    return int(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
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
    std::printf("report: %zu pages, %zu items (framed text cells, titles, rules, a picture per page)\n",
                report.pages.size(), items);

    // The same page both ways, at a resolution other than the layout's: the two drawings must agree before their
    // times mean anything.
    const QImage engineImage = renderPageImage(report.pages.front(), 150);
    const QImage straight = straightImage(report.pages.front(), 150);
    std::printf("page 1 at 150 dpi: %.2f %% of pixels differ between the two drawings\n",
                100 * differingShare(engineImage, straight));
    if (argc > 1) {
        engineImage.save(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/engine-page1.png"));
        straight.save(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/straight-page1.png"));
    }

    const QString enginePdf = dir.filePath(QStringLiteral("engine.pdf"));
    const QString straightFile = dir.filePath(QStringLiteral("straight.pdf"));
    exportPdf(report, enginePdf); // warm-up: fonts, caches
    straightPdf(report, straightFile);
    // The two take turns, the one that goes first alternating, so that both meet the same load.
    std::vector<double> engineTimes, plainTimes;
    const auto engineRun = [&] { engineTimes.push_back(secondsOf([&] { exportPdf(report, enginePdf); })); };
    const auto plainRun = [&] { plainTimes.push_back(secondsOf([&] { straightPdf(report, straightFile); })); };
    for (int i = 0; i < 9; ++i) {
        if (i % 2 == 0) {
            engineRun();
            plainRun();
        } else {
            plainRun();
            engineRun();
        }
    }
    const int enginePages = pdfPageCount(enginePdf), plainPages = pdfPageCount(straightFile);
    if (enginePages != int(report.pages.size()) || plainPages != int(report.pages.size())) {
        std::printf("output check FAILED: %d and %d PDF pages for %zu report pages\n", enginePages, plainPages,
                    report.pages.size());
        return 1;
    }
    const double engine = median(engineTimes), plain = median(plainTimes);
    std::printf("paintPage into QPdfWriter:         %.3f s (%lld bytes, %d pages)\n", engine, QFile(enginePdf).size(),
                enginePages);
    std::printf("straight QPainter into QPdfWriter: %.3f s (%lld bytes, %d pages)\n", plain, QFile(straightFile).size(),
                plainPages);
    std::printf("ratio engine / straight: %.2f, medians of 9 runs each, taking turns (target: within 2)\n",
                engine / plain);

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
