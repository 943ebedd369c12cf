// Preparing a 1,000-row master-data report (six framed columns, a title band, a column header and a page footer
// with "Page# / TotalPages#", about 40 A4 pages) from its template over a memory table. Prints the load and prepare
// times (best and median of eleven runs after a warm-up), then the resident memory before and after 100 reports in this
// process. Each report is checked (page count, the amounts printed, the page numbers) so that a broken engine cannot
// look fast: the bench fails when the output is wrong. Build with optimisation for meaningful figures.

#include "Seconds.h"
#include "report/TfrxReport.h"

#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace qrx::report;

namespace {

constexpr int RowCount = 1000;
const double ColumnWidths[] = {60, 200, 150, 80, 100, 128};
const char* const Fields[] = {"no", "name", "customer", "qty", "amount", "note"};

QByteArray templateText() {
    auto memo = [](const QByteArray& name, double left, double width, const QByteArray& text,
                   const char* extra) -> QByteArray {
        return QByteArray("<TfrxMemoView Name=\"") + name + QByteArray("\" Left=\"") + QByteArray::number(left) +
               QByteArray("\" Top=\"0\" Width=\"") + QByteArray::number(width) +
               QByteArray("\" Height=\"36\" Frame.Typ=\"15\" VAlign=\"vaCenter\" Font.Name=\"宋体\" "
                          "Font.Height=\"-12\" ParentFont=\"False\" ") +
               extra + QByteArray(" Text=\"") + text + QByteArray("\"/>");
    };
    QByteArray header, row;
    double x = 0;
    for (int c = 0; c < 6; ++c) {
        const char* align = c == 0 || c == 3 || c == 4 ? "HAlign=\"haRight\"" : "";
        header += memo("H" + QByteArray::number(c), x, ColumnWidths[c], Fields[c], align);
        const QByteArray field = QByteArray("[frxDBDataset1.&#34;") + Fields[c] + QByteArray("&#34;]");
        row += memo("C" + QByteArray::number(c), x, ColumnWidths[c], field,
                    c == 4 ? "HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\""
                           : align);
        x += ColumnWidths[c];
    }
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\">"
                      "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                      "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                      "<TfrxReportTitle Name=\"ReportTitle1\" Top=\"0\" Height=\"50\" Width=\"718\">"
                      "<TfrxMemoView Name=\"Title\" Width=\"718\" Height=\"40\" HAlign=\"haCenter\" "
                      "Font.Name=\"黑体\" Font.Height=\"-21\" Font.Style=\"1\" ParentFont=\"False\" "
                      "Text=\"销售明细表\"/></TfrxReportTitle>"
                      "<TfrxPageHeader Name=\"PageHeader1\" Top=\"60\" Height=\"36\" Width=\"718\">") +
           header +
           QByteArray("</TfrxPageHeader><TfrxMasterData Name=\"MasterData1\" Top=\"110\" Height=\"36\" Width=\"718\" "
                      "DataSetName=\"frxDBDataset1\">") +
           row +
           QByteArray("</TfrxMasterData><TfrxPageFooter Name=\"PageFooter1\" Top=\"200\" Height=\"24\" Width=\"718\">"
                      "<TfrxMemoView Name=\"Pages\" Width=\"718\" Height=\"20\" HAlign=\"haCenter\" "
                      "Text=\"第 [Page#] 页 共 [TotalPages#] 页\"/></TfrxPageFooter></TfrxReportPage></TfrxReport>");
}

void fillTable(qrx::MemTable& table) {
    std::vector<qrx::MemTable::Row> rows;
    for (int r = 0; r < RowCount; ++r)
        rows.push_back({r + 1, QStringLiteral("商品名称 %1 规格 HRB400 Φ%2mm").arg(r).arg(r % 30),
                        QStringLiteral("华东商贸有限公司第%1分店").arg(r % 17), r % 50 + 1, (r % 97) * 12.5,
                        QStringLiteral("备注：按时送达")});
    table.open({{QStringLiteral("no"), qrx::FieldType::Integer},
                {QStringLiteral("name"), qrx::FieldType::String},
                {QStringLiteral("customer"), qrx::FieldType::String},
                {QStringLiteral("qty"), qrx::FieldType::Integer},
                {QStringLiteral("amount"), qrx::FieldType::Float},
                {QStringLiteral("note"), qrx::FieldType::String}},
               std::move(rows));
}

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The pages the layout must give: title, page header and footer on A4 with 10 mm margins, rows of 36 units.
int expectedPages() {
    const double printable = (297 - 20) * UnitsPerMm;
    const int firstPageRows = int((printable - 24 - 50 - 36) / 36);
    const int otherPageRows = int((printable - 24 - 36) / 36);
    return 1 + int(std::ceil(double(RowCount - firstPageRows) / otherPageRows));
}

// What is wrong with a prepared report, or an empty text.
QString outputProblem(const PreparedReport& prepared, const qrx::MemTable& table) {
    const int pages = int(prepared.pages.size());
    if (pages != expectedPages())
        return QStringLiteral("%1 pages instead of %2").arg(pages).arg(expectedPages());
    double printedTotal = 0;
    int rows = 0;
    QString lastFooter;
    for (const PreparedPage& page : prepared.pages) {
        for (const PageItem& item : page.items) {
            const auto* text = std::get_if<TextItem>(&item);
            if (text && text->objectName == u"C4")
                printedTotal += text->text.toDouble(), ++rows;
            else if (text && text->objectName == u"Pages")
                lastFooter = text->text;
        }
    }
    double total = 0;
    for (int r = 0; r < table.recordCount(); ++r)
        total += table.rows()[size_t(r)][4].toDouble();
    if (rows != RowCount || std::abs(printedTotal - total) > 0.005)
        return QStringLiteral("%1 rows totalling %2 printed instead of %3 totalling %4")
            .arg(rows)
            .arg(printedTotal, 0, 'f', 2)
            .arg(RowCount)
            .arg(total, 0, 'f', 2);
    const QString footer = QStringLiteral("第 %1 页 共 %1 页").arg(pages);
    if (lastFooter != footer)
        return QStringLiteral("last page footer \"%1\" instead of \"%2\"").arg(lastFooter, footer);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // No display needed: the bench sets its own platform unless one is given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qrx::MemTable table(QStringLiteral("FDM_Print1"));
    fillTable(table);
    TfrxDBDataset dataSet(QStringLiteral("frxDBDataset1"), &table);
    const QByteArray fr3 = templateText();

    bool outputOk = true;
    auto prepareOnce = [&](double* loadSeconds, double* prepareSeconds, int* pages) {
        TfrxReport report;
        report.addDataSet(&dataSet);
        *loadSeconds = secondsOf([&] { report.loadFromData(fr3); });
        *prepareSeconds = secondsOf([&] { report.PrepareReport(); });
        *pages = int(report.PreparedPages().pages.size());
        if (!report.messages().isEmpty())
            std::fprintf(stderr, "messages: %s\n", qPrintable(report.messages().join(u'\n')));
        const QString problem = outputProblem(report.PreparedPages(), table);
        if (!problem.isEmpty() && outputOk)
            std::fprintf(stderr, "output check failed: %s\n", qPrintable(problem));
        outputOk = outputOk && problem.isEmpty() && report.messages().isEmpty();
    };

    constexpr int Runs = 11;
    std::vector<double> loads, prepares;
    int pages = 0;
    for (int run = 0; run <= Runs; ++run) { // the first run warms up
        double load = 0, prepare = 0;
        prepareOnce(&load, &prepare, &pages);
        if (run == 0)
            continue;
        loads.push_back(load);
        prepares.push_back(prepare);
    }
    std::sort(loads.begin(), loads.end());
    std::sort(prepares.begin(), prepares.end());
    std::printf("rows %d, pages %d; over %d runs after a warm-up: best / median\n", RowCount, pages, Runs);
    std::printf("load template: %.2f / %.2f ms\n", loads.front() * 1000, loads[Runs / 2] * 1000);
    std::printf("prepare (two passes for TotalPages#): %.1f / %.1f ms, %.3f ms per page (median)\n",
                prepares.front() * 1000, prepares[Runs / 2] * 1000, prepares[Runs / 2] * 1000 / std::max(pages, 1));

    const long before = residentKb();
    for (int i = 0; i < 100; ++i) {
        double load = 0, prepare = 0;
        prepareOnce(&load, &prepare, &pages);
    }
    std::printf("resident memory: %ld kB before, %ld kB after 100 more reports\n", before, residentKb());
    std::printf("output check: %s\n", outputOk ? "passed" : "FAILED");
    return outputOk ? 0 : 1;
}
