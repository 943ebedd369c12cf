/*
 * Builds the hand-made bill report, fonts and picture that the render tests draw and export, and
 * runs the poppler command-line tools on the exported files. billReport repeats billPage once per
 * page. billPage puts several kinds of item on one A4 page, using reportFont for every text and
 * samplePicture for its picture. runTool stands apart from the rest and returns what a finished
 * tool printed.
 */
#include "RenderFixtures.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace qrx::report::testing {

// Sets a fractional point size, so sizes such as the 10.5 points of the bill table are kept.
QFont reportFont(const QString& family, double points) {
    QFont font(family);
    font.setPointSizeF(points);
    return font;
}

QImage samplePicture() {
    // The gradient fills the whole 120 × 80 image, and the yellow square covers (40, 20) to (79,
    // 59) in its middle; the bill test expects pdfimages to list it at exactly 120 × 80.
    QImage image(120, 80, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 120, 80);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(40, 20, 40, 40), Qt::yellow);
    return image;
}

PreparedPage billPage(const QString& title) {
    PreparedPage page;
    page.paperSize = QSizeF(210 * UnitsPerMm, 297 * UnitsPerMm);
    const double left = 10 * UnitsPerMm;

    TextItem heading;
    // The heading, the rule and the note all span 718 units from the left margin.
    heading.rect = QRectF(left, 40, 718, 36);
    heading.text = title;
    heading.font = reportFont(QStringLiteral("黑体"), 16);
    heading.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    heading.objectName = QStringLiteral("Title");
    page.items.emplace_back(heading);

    const QStringList cells = {QStringLiteral("商品名称"), QStringLiteral("数量"), QStringLiteral("金额"),
                               QStringLiteral("可口可乐"), QStringLiteral("2"),    QStringLiteral("7.00")};
    for (int i = 0; i < cells.size(); ++i) {
        TextItem cell;
        // Three columns 200 wide and rows 24 high from y = 100: cell 4 lands in column 1, row 1,
        // at (left + 200, 124).
        cell.rect = QRectF(left + (i % 3) * 200, 100 + (i / 3) * 24, 200, 24);
        cell.text = cells[i];
        cell.font = reportFont(QStringLiteral("宋体"), 10.5);
        // 15 sets all four side bits (1 left, 2 right, 4 top, 8 bottom, as the frame test checks),
        // so every cell is boxed.
        cell.frame.sides = 15;
        cell.alignment = (i % 3 == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
        page.items.emplace_back(cell);
    }

    PictureItem picture;
    picture.rect = QRectF(left, 180, 120, 80);
    picture.image = samplePicture();
    picture.objectName = QStringLiteral("Picture1");
    page.items.emplace_back(picture);

    BarcodeItem barcode;
    barcode.rect = QRectF(left + 200, 180, 190, 80);
    barcode.type = QStringLiteral("bcCodeEAN13");
    // Twelve digits with no check digit; the bill test looks for a thirteen-digit caption, so the
    // renderer must add it.
    barcode.data = QStringLiteral("690123456789");
    barcode.font = reportFont(QStringLiteral("Arial"), 9);
    page.items.emplace_back(barcode);

    CheckBoxItem check;
    check.rect = QRectF(left + 420, 180, 20, 20);
    check.checked = true;
    check.frame.sides = 15;
    page.items.emplace_back(check);

    ShapeItem shape;
    shape.rect = QRectF(left + 460, 180, 60, 40);
    shape.kind = ShapeKind::Ellipse;
    page.items.emplace_back(shape);

    LineItem line;
    line.from = QPointF(left, 300);
    line.to = QPointF(left + 718, 300);
    page.items.emplace_back(line);

    TextItem note;
    note.rect = QRectF(left, 310, 718, 40);
    note.text = QStringLiteral("备注：请于七日内付款。Thank you.");
    note.font = reportFont(QStringLiteral("Arial"), 10);
    page.items.emplace_back(note);
    return page;
}

PreparedReport billReport(const QString& title, int pages) {
    PreparedReport report;
    report.reportName = title;
    // Each page is built afresh by billPage; a count of zero or less gives a report with no pages,
    // which exportPdf rejects.
    for (int i = 0; i < pages; ++i)
        report.pages.push_back(billPage(title));
    return report;
}

ToolResult runTool(const QString& program, const QStringList& arguments) {
    ToolResult result;
    // A missing program leaves found false, exitCode -1 and empty output, which the tests turn
    // into a skip.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return result;
    result.found = true;
    QProcess process;
    process.start(path, arguments);
    // After 60 seconds the tool is killed and waited for again so it has ended before QProcess is
    // destroyed; the result then has found set but exitCode -1 and no output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    // Only standard output is read, as UTF-8, so Chinese text from pdftotext and pdfinfo compares
    // with the QString literals of the tests.
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

} // namespace qrx::report::testing
