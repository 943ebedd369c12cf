// Preparing a report whose title is followed by a long chain of child bands (each band one unit high, naming the
// next as its child), at 7,500 to 60,000 bands. Prints the load and prepare times (best of
// several runs) and the time per band relative to the shortest chain: about 1 at every length when the work grows
// linearly with the chain. Each report is checked (every memo printed once, in order, over the expected pages) so
// that a broken engine cannot look fast. Build with optimisation for meaningful figures.

#include "Seconds.h"
#include "report/TfrxReport.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace qrx::report;

namespace {

QByteArray chainTemplate(int bands) {
    QByteArray body;
    body.reserve(bands * 200);
    for (int i = 0; i <= bands; ++i) {
        const QByteArray cls = i == 0 ? QByteArray("TfrxReportTitle") : QByteArray("TfrxChild");
        const QByteArray name = i == 0 ? QByteArray("Title1") : QByteArray("Child") + QByteArray::number(i);
        // A memo in every thousandth band tells where the chain printed; the others are empty, as the template's
        // size is bounded.
        const QByteArray memo = i % 1000 == 0
                                    ? "<TfrxMemoView Name=\"M" + QByteArray::number(i) +
                                          "\" Width=\"100\" Height=\"1\" Text=\"" + QByteArray::number(i) + "\"/>"
                                    : QByteArray();
        body += "<" + cls + " Name=\"" + name + "\" Top=\"" + QByteArray::number(10 + i) +
                "\" Width=\"718\" Height=\"1\"" +
                (i < bands ? QByteArray(" Child=\"Child") + QByteArray::number(i + 1) + "\"" : QByteArray()) + ">" +
                memo + "</" + cls + ">";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.0\"><TfrxReportPage Name=\"Page1\" "
           "PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" LeftMargin=\"10\" RightMargin=\"10\" "
           "TopMargin=\"10\" BottomMargin=\"10\">" +
           body + "</TfrxReportPage></TfrxReport>";
}

// What is wrong with a prepared chain, or an empty text.
QString outputProblem(const PreparedReport& prepared, int bands) {
    const int perPage = int(std::floor((297 - 20) * UnitsPerMm + 0.01));
    const int pages = (bands + 1 + perPage - 1) / perPage;
    if (int(prepared.pages.size()) != pages)
        return QStringLiteral("%1 pages instead of %2").arg(prepared.pages.size()).arg(pages);
    int next = 0;
    for (const PreparedPage& page : prepared.pages) {
        for (const PageItem& item : page.items) {
            const auto* text = std::get_if<TextItem>(&item);
            if (!text)
                continue;
            if (text->text != QString::number(next))
                return QStringLiteral("memo %1 printed where %2 belongs").arg(text->text).arg(next);
            // Band i is one unit high, i units below the top of the first page.
            const double top = 10 * UnitsPerMm + (next % perPage);
            if (std::abs(text->rect.top() - top) > 0.01 || &page != &prepared.pages[size_t(next / perPage)])
                return QStringLiteral("memo %1 is not where band %1 belongs").arg(next);
            next += 1000;
        }
    }
    const int memos = bands / 1000 + 1;
    return next / 1000 == memos ? QString()
                                : QStringLiteral("%1 memos printed instead of %2").arg(next / 1000).arg(memos);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int lengths[] = {7500, 15000, 30000, 60000};
    double firstPerBand = 0;
    bool ok = true;
    std::printf("%8s %10s %12s %16s\n", "bands", "load s", "prepare s", "per band (rel.)");
    for (const int bands : lengths) {
        const QByteArray fr3 = chainTemplate(bands);
        double bestLoad = 1e9, bestPrepare = 1e9;
        for (int run = 0; run < 3; ++run) {
            TfrxReport report;
            bestLoad = std::min(bestLoad, secondsOf([&] { report.loadFromData(fr3); }));
            bestPrepare = std::min(bestPrepare, secondsOf([&] { report.PrepareReport(); }));
            if (const QString problem = outputProblem(report.PreparedPages(), bands); !problem.isEmpty()) {
                std::printf("WRONG OUTPUT at %d bands: %s\n%s\n", bands, qPrintable(problem),
                            qPrintable(report.messages().join(u'\n')));
                ok = false;
                break;
            }
        }
        const double perBand = (bestLoad + bestPrepare) / bands;
        if (firstPerBand == 0)
            firstPerBand = perBand;
        std::printf("%8d %10.3f %12.3f %16.2f\n", bands, bestLoad, bestPrepare, perBand / firstPerBand);
    }
    return ok ? 0 : 1;
}
