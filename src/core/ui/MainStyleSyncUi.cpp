#include "core/ui/MainStyleSyncUi.h"

#include "core/StyleSync.h"
#include "core/TClt_DM1.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/TFrm_Main.h"
#include "core/ui/TFrm_WaitLoading1.h"

#include <QCoreApplication>
#include <QToolButton>

namespace {

// The window side of the jobs: every call is handed over to the user-interface thread and waits there; work for
// a window that is gone is skipped.
class WindowStyleSyncUi final : public StyleSyncUi {
public:
    explicit WindowStyleSyncUi(TFrm_Main* window) : m_window(window) {}

    void SetIndicator(int index, bool on) override {
        Synchronize([window = m_window, index, on] {
            if (!window || index != 0)
                return;
            window->styleSyncIndicator->setVisible(on);
            window->styleSyncIndicator->setAnimate(on);
        });
    }
    void ShowSyncableCount(int count) override {
        Synchronize([window = m_window, count] {
            if (!window)
                return;
            window->SyncableCount = count;
            window->syncStylesButton->setText(QStringLiteral("可同步打印样式(") + QString::number(count) +
                                              QStringLiteral(")"));
            window->syncStylesButton->setToolTip(QString());
        });
    }
    void AddRunLog(RunLogKind kind, const QString& message) override {
        SynchronizeCall(m_window.data(), &TFrm_Main::AddRunLog, kind, message);
    }
    void ShowWaitOverlay(bool show, const QString& text) override {
        Synchronize([window = m_window, show, text] {
            if (window)
                ::ShowWaitOverlay(window, show, text);
        });
    }
    void ShowInfoMessage(const QString& text) override {
        Synchronize([text] { ::ShowInfoMessage(text); });
    }

private:
    QPointer<TFrm_Main> m_window;
};

} // namespace

MainStyleSync::MainStyleSync() {
    if (auto* app = QCoreApplication::instance())
        m_quitConnection = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { shutdown(); });
}

MainStyleSync::~MainStyleSync() {
    QObject::disconnect(m_quitConnection);
    for (const auto& connection : m_windowConnections)
        QObject::disconnect(connection);
    shutdown();
}

void MainStyleSync::attach(TFrm_Main& window) {
    m_windowConnections << QObject::connect(&window, &TFrm_Main::syncableCountRequested, &window,
                                            [this, &window] { refreshSyncableCount(window); });
    m_windowConnections << QObject::connect(&window, &TFrm_Main::syncStylesRequested, &window,
                                            [this, &window](bool forced) { syncStyles(window, forced); });
    refreshSyncableCount(window);
}

void MainStyleSync::refreshSyncableCount(TFrm_Main& window) {
    if (StyleSync* sync = forWindow(&window))
        sync->StartRefreshSyncableCount();
}

void MainStyleSync::syncStyles(TFrm_Main& window, bool forced) {
    const QString question = forced ? QStringLiteral("是否确定强制同步打印样式？确定后将覆盖当前所有样式，请慎重！")
                                    : QStringLiteral("是否确定可同步打印样式？");
    if (!AskQuestion(question))
        return;
    window.ForceSync = forced;
    if (StyleSync* sync = forWindow(&window))
        sync->StartSyncPrintStyles(forced);
}

void MainStyleSync::shutdown() {
    m_sync.reset(); // waits for its jobs
    m_ui.reset();
    m_window = nullptr;
}

StyleSync* MainStyleSync::forWindow(TFrm_Main* window) {
    if (!m_sync || m_window != window) {
        shutdown();
        if (!Clt_DM1 || !window)
            return nullptr; // start-up makes the data module before any window
        m_window = window;
        m_ui = std::make_unique<WindowStyleSyncUi>(window);
        m_sync = std::make_unique<StyleSync>(*m_ui, *Clt_DM1, window->NHP_Print, window->FDM_Print);
    }
    return m_sync.get();
}
