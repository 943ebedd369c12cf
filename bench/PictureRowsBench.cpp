// A bill whose every row carries a product photo (a 4000 × 3000 JPEG of about 1.6 MB) in a 100 × 75 box, against
// the same bill without the photos: prepared and written to PDF, 20 and 100 rows. Each variant runs in a process of
// its own, so that its peak resident memory is its own. Prints time, peak memory and PDF size of each, and the cost
// of one picture row (the difference divided by the rows). Each PDF is checked (pages, rows printed, pictures
// embedded at no more than the box's resolution) so that broken output cannot look cheap. Build with optimisation.
//
//   PictureRowsBench

#include "report/ReportLimits.h"
#include "report/TfrxReport.h"
#include "report/render/ReportExport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace qrx::report;

namespace {

const QByteArray Template =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\"><TfrxReportPage Name=\"Page1\" "
    "PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" "
    "BottomMargin=\"10\"><TfrxReportTitle Name=\"ReportTitle1\" Top=\"0\" Height=\"40\" Width=\"718\">"
    "<TfrxMemoView Name=\"Title\" Width=\"718\" Height=\"30\" HAlign=\"haCenter\" Font.Name=\"黑体\" "
    "Font.Height=\"-21\" ParentFont=\"False\" Text=\"商品出库单\"/></TfrxReportTitle>"
    "<TfrxMasterData Name=\"MasterData1\" Top=\"60\" Height=\"80\" Width=\"718\" DataSet=\"frxDBDataset1\" "
    "DataSetName=\"frxDBDataset1\"><TfrxMemoView Name=\"Name\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
    "Font.Name=\"宋体\" Font.Height=\"-12\" ParentFont=\"False\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/>"
    "<TfrxMemoView Name=\"Qty\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"20\" HAlign=\"haRight\" "
    "Text=\"[frxDBDataset1.&#34;qty&#34;]\"/><TfrxPictureView Name=\"Photo\" Left=\"500\" Top=\"0\" Width=\"100\" "
    "Height=\"75\" DataField=\"图片\" DataSetName=\"frxDBDataset1\"/></TfrxMasterData></TfrxReportPage></TfrxReport>";

// A camera-like photo: smooth colours with sensor noise, so that it compresses as photos do.
QByteArray photoJpeg() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(12)) - 6;
            line[x] = qRgb(std::clamp(40 + x / 20 + n, 0, 255), std::clamp(90 + y / 15 + n, 0, 255),
                           std::clamp(200 - x / 25 + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

long peakResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The child: prepares and writes one bill; prints "seconds peakKb pdfBytes" or the problem found in the output.
int runVariant(int rows, const QString& photoFile, const QString& pdf) {
    QByteArray photo;
    if (!photoFile.isEmpty()) {
        QFile file(photoFile);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        photo = file.readAll();
    }
    qrx::MemTable table(QStringLiteral("FDM_Print1"));
    std::vector<qrx::MemTable::Row> data;
    for (int r = 1; r <= rows; ++r)
        data.push_back({QStringLiteral("商品 %1").arg(r), r, photo.isEmpty() ? QVariant() : QVariant(photo)});
    table.open({{QStringLiteral("name"), qrx::FieldType::String},
                {QStringLiteral("qty"), qrx::FieldType::Integer},
                {QStringLiteral("图片"), qrx::FieldType::Blob}},
               std::move(data));
    TfrxDBDataset dataSet(QStringLiteral("frxDBDataset1"), &table);
    const auto start = std::chrono::steady_clock::now();
    TfrxReport report;
    report.addDataSet(&dataSet);
    if (!report.loadFromData(Template) || !report.PrepareReport()) {
        std::printf("not prepared: %s\n", qPrintable(report.messages().join(u'\n')));
        return 1;
    }
    exportPdf(report.PreparedPages(), pdf);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The output: every row printed, every picture there and no larger than its box shows.
    int printed = 0, pictures = 0;
    const double scale = limits::MaxPictureDpi / UnitsPerInch;
    for (const PreparedPage& page : report.PreparedPages().pages) {
        for (const PageItem& item : page.items) {
            if (auto* text = std::get_if<TextItem>(&item); text && text->objectName == u"Qty")
                ++printed;
            if (auto* picture = std::get_if<PictureItem>(&item); picture && !picture->image.isNull()) {
                ++pictures;
                if (picture->image.width() > std::ceil(100 * scale) ||
                    picture->image.height() > std::ceil(75 * scale)) {
                    std::printf("picture of %dx%d pixels\n", picture->image.width(), picture->image.height());
                    return 1;
                }
            }
        }
    }
    if (printed != rows || pictures != (photo.isEmpty() ? 0 : rows)) {
        std::printf("%d rows and %d pictures printed of %d\n", printed, pictures, rows);
        return 1;
    }
    std::printf("%.3f %ld %lld\n", seconds, peakResidentKb(), static_cast<long long>(QFileInfo(pdf).size()));
    return 0;
}

struct Figures {
    double seconds = 0;
    double peakMb = 0;
    double pdfMb = 0;
};

bool measure(int rows, const QString& photoFile, const QString& pdf, Figures* out) {
    QProcess child;
    QStringList arguments{QStringLiteral("--variant"), QString::number(rows), pdf};
    if (!photoFile.isEmpty())
        arguments << photoFile;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    if (child.exitCode() != 0) {
        std::printf("FAILED (%d rows, %s): %s\n", rows, photoFile.isEmpty() ? "no pictures" : "pictures",
                    qPrintable(output));
        return false;
    }
    const QStringList parts = output.split(u' ');
    out->seconds = parts.value(0).toDouble();
    out->peakMb = parts.value(1).toDouble() / 1024;
    out->pdfMb = parts.value(2).toDouble() / (1024 * 1024);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args.at(1) == u"--variant")
        return runVariant(args.at(2).toInt(), args.value(4), args.at(3));

    QTemporaryDir dir;
    const QString photoFile = dir.filePath(QStringLiteral("photo.jpg"));
    {
        QFile file(photoFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(photoJpeg()) < 0)
            return 2;
    }
    std::printf("photo: 4000x3000 JPEG of %.2f MB in a 100x75 box (at most %.0f dpi kept)\n",
                double(QFileInfo(photoFile).size()) / (1024 * 1024), limits::MaxPictureDpi);
    std::printf("%6s %-12s %9s %10s %9s\n", "rows", "variant", "time s", "peak MB", "PDF MB");
    bool ok = true;
    for (int rows : {20, 100}) {
        Figures plain, pictures;
        ok = measure(rows, {}, dir.filePath(QStringLiteral("plain.pdf")), &plain) && ok;
        ok = measure(rows, photoFile, dir.filePath(QStringLiteral("pictures.pdf")), &pictures) && ok;
        std::printf("%6d %-12s %9.3f %10.1f %9.2f\n", rows, "no pictures", plain.seconds, plain.peakMb, plain.pdfMb);
        std::printf("%6d %-12s %9.3f %10.1f %9.2f\n", rows, "pictures", pictures.seconds, pictures.peakMb,
                    pictures.pdfMb);
        std::printf("%6d per picture row: %.1f ms, %.2f MB peak memory, %.1f KB of PDF\n", rows,
                    1000 * (pictures.seconds - plain.seconds) / rows, (pictures.peakMb - plain.peakMb) / rows,
                    1024 * (pictures.pdfMb - plain.pdfMb) / rows);
    }
    return ok ? 0 : 1;
}
