#include "core/ui/SystemIntegrationUi.h"

#include "core/SystemIntegration.h"
#include "core/shared/Messages.h"
#include "core/shared/Procedures.h"
#include "core/ui/TFrm_Main.h"
#include "core/ui/TFrm_WaitLoading1.h"
#include "platform/Error.h"
#include "platform/Jobs.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <atomic>

struct MainSystemIntegration::Jobs {
    std::atomic<bool> closing{false};
    QMetaObject::Connection quitConnection;
    QList<QMetaObject::Connection> windowConnections;
};

namespace {

// The window side of the clock job: each call is handed over to the user-interface thread and waits there.
class WindowClockRefreshUi final : public ClockRefreshUi {
public:
    WindowClockRefreshUi(TFrm_Main* window, std::shared_ptr<MainSystemIntegration::Jobs> jobs)
        : m_window(window), m_jobs(std::move(jobs)) {}

    void ShowWaitOverlay(bool show, const QString& text) override {
        Synchronize([window = m_window, show, text] {
            if (window)
                ::ShowWaitOverlay(window, show, text);
        });
    }
    void ShowInfoMessage(const QString& text) override {
        if (m_jobs->closing) // the program is quitting: no box for a job it waits for
            return;
        Synchronize([text] { ::ShowInfoMessage(text); });
    }

private:
    QPointer<TFrm_Main> m_window;
    std::shared_ptr<MainSystemIntegration::Jobs> m_jobs;
};

// A checkable menu item flips its own mark before its handler runs; the handlers decide from the mark as it was.
void restoreMark(QAction* item) {
    item->setChecked(!item->isChecked());
}

} // namespace

int SetAutoStart(TFrm_Main* window, int mode) {
    bool checked = window->autoStartAction->isChecked();
    const int result = SetAutoStart(mode, checked, QCoreApplication::applicationFilePath());
    window->autoStartAction->setChecked(checked);
    return result;
}

void toggleAutoStart(TFrm_Main* window) {
    const int r = SetAutoStart(window, 1);
    ShowInfoMessage(r == 2   ? QStringLiteral("设置开机【启动】成功！")
                    : r == 1 ? QStringLiteral("设置开机【不启动】成功！")
                             : QStringLiteral("设置失败！"));
}

void toggleDesktopMenu(TFrm_Main* window) {
    try {
        window->desktopMenuAction->setChecked(SwitchDesktopMenu(window->desktopMenuAction->isChecked()));
    } catch (const qrx::Error& e) {
        ShowInfoMessage(e.message());
        return;
    }
    ShowInfoMessage(QStringLiteral("设置成功！"));
}

MainSystemIntegration::MainSystemIntegration() : m_jobs(std::make_shared<Jobs>()) {
    if (auto* app = QCoreApplication::instance())
        m_jobs->quitConnection = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { shutdown(); });
}

MainSystemIntegration::~MainSystemIntegration() {
    QObject::disconnect(m_jobs->quitConnection);
    for (const auto& connection : m_jobs->windowConnections)
        QObject::disconnect(connection);
    shutdown();
}

void MainSystemIntegration::attach(TFrm_Main& window) {
    auto& connections = m_jobs->windowConnections;
    connections << QObject::connect(&window, &TFrm_Main::autoStartTriggered, &window, [&window] {
        restoreMark(window.autoStartAction);
        toggleAutoStart(&window);
    });
    connections << QObject::connect(&window, &TFrm_Main::desktopMenuTriggered, &window, [&window] {
        restoreMark(window.desktopMenuAction);
        toggleDesktopMenu(&window);
    });
    connections << QObject::connect(&window, &TFrm_Main::refreshClockRequested, &window,
                                    [this, &window] { refreshClock(&window); });
}

void MainSystemIntegration::refreshClock(TFrm_Main* window) {
    m_jobs->closing = false;
    auto ui = std::make_shared<WindowClockRefreshUi>(window, m_jobs);
    // The job ends within the time server's receive time-out once its hand-overs are served.
    const auto bound = CurrentTimeServer().receiveTimeout;
    RunInBackground(m_jobs.get(), {QStringLiteral("RefreshClockSntp"), bound}, [ui] { RefreshClockSntp(*ui); });
}

void MainSystemIntegration::shutdown() {
    m_jobs->closing = true;
    qrx::JobHost::instance().waitForJobs(m_jobs.get());
}
