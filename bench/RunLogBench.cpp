// The run log stays fast however long it grows: the cost of adding an entry at 50 rows and at 50,000 rows.
#include "core/AppState.h"
#include "core/RunLogModel.h"
#include "core/ui/TFrm_Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Median microseconds of adding one entry, over a batch of entries made at the given size.
double addCost(TFrm_Main& window, int batch) {
    std::vector<double> samples;
    for (int i = 0; i < batch; ++i) {
        QElapsedTimer t;
        t.start();
        window.AddRunLog(RunLogKind::Notice, QStringLiteral("数据为空！"));
        QApplication::processEvents(); // the view catches up as it would between entries
        samples.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// The bench measures the run log alone: the service stays stopped.
class NoServiceJobs final : public ServiceJobs {
public:
    void startStopService(TFrm_Main&) override {}
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    resetAppState();
    Program.AppDir = dir.path();
    NoServiceJobs serviceJobs;
    TFrm_Main window(&serviceJobs);
    window.show();

    while (window.runLog()->rowCount() < 40)
        window.AddRunLog(RunLogKind::Started, QStringLiteral("启动服务！"));
    const double small = addCost(window, 20); // rows 41..60: around the 50th
    while (window.runLog()->rowCount() < 49'990)
        window.AddRunLog(RunLogKind::Started, QStringLiteral("启动服务！"));
    const double large = addCost(window, 20); // rows 49,991..50,010: around the 50,000th
    std::printf("add an entry: %.1f us at ~50 rows, %.1f us at ~50,000 rows, ratio %.2f\n", small, large,
                large / small);
    return 0;
}
