#include "core/PrintService.h"

#include "core/AppState.h"
#include "core/LocalSettings.h"
#include "core/RemoteQuery.h"
#include "core/TClt_DM1.h"
#include "core/shared/ErrorLog.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Jobs.h"
#include "platform/QuotedText.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The state, the stop flag and their transitions change together under one lock.
std::mutex g_stateMutex;

const QString kStarted = QStringLiteral("已启动服务");
const QString kStopped = QStringLiteral("已停止服务");

} // namespace

PrintService::PrintService(ServiceUi& ui, Clients clients) : m_ui(ui), m_clients(clients) {}

PrintService::~PrintService() {
    // The loop and jobs use this object: ask the loop to stop and give it the usual bound to answer.
    {
        std::lock_guard lock(g_stateMutex);
        Service.ServiceStopFlag = StopFlag::StopRequested;
    }
    auto& clock = qrx::Clock::current();
    const qint32 t0 = clock.secondCount();
    // Jobs hand work over to the user-interface thread: keep serving it while waiting there.
    const bool onUiThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    while ((m_loopRunning || m_activeJobs > 0) && clock.secondCount() - t0 <= 14) {
        if (onUiThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        clock.sleepMs(10);
    }
    // A loop that did not answer is blocked in a server call: make the call give up, then the loop ends.
    auto& jobs = qrx::JobHost::instance();
    jobs.requestStop(this);
    jobs.waitForJobs(this);
}

QString PrintService::StatusMarker() const {
    std::lock_guard lock(m_markerMutex);
    return m_statusMarker;
}

void PrintService::RequestStart() {
    std::lock_guard lock(g_stateMutex);
    Service.ServiceState = ServicePhase::Running;
    Service.ServiceStatusText = kStarted;
}

void PrintService::RequestStop() {
    std::lock_guard lock(g_stateMutex);
    Service.ServiceState = ServicePhase::Stopped;
    Service.ServiceStatusText = kStopped;
    if (Service.ServiceStopFlag == StopFlag::Run)
        Service.ServiceStopFlag = StopFlag::StopRequested;
}

void PrintService::ReturnToRunning() {
    std::lock_guard lock(g_stateMutex);
    if (Service.ServiceState != ServicePhase::Stopped && Service.ServiceStopFlag == StopFlag::Run)
        Service.ServiceState = ServicePhase::Running;
}

void PrintService::waitForLoopEnd() {
    auto& clock = qrx::Clock::current();
    const qint32 t0 = clock.secondCount();
    // The loop answers at the top of its next pass; a short pause between reads keeps the wait off the CPU.
    while (m_loopRunning && Service.ServiceStopFlag != StopFlag::LoopEnded && clock.secondCount() - t0 <= 14)
        clock.sleepMs(10);
}

void PrintService::StartStopService() {
    ++m_activeJobs;
    try {
        if (Service.ServiceState == ServicePhase::Stopped) {
            m_ui.ShowWaitOverlay(true, QStringLiteral("正在停止服务，请稍候......"));
            {
                std::lock_guard lock(g_stateMutex);
                if (Service.ServiceStopFlag == StopFlag::Run)
                    Service.ServiceStopFlag = StopFlag::StopRequested;
            }
            waitForLoopEnd();
        } else {
            m_ui.ShowWaitOverlay(true, QStringLiteral("正在启动服务，请稍候......"));
            // One loop at a time: an earlier loop that has not yet answered its stop ends first.
            while (m_loopRunning)
                qrx::Clock::current().sleepMs(50);
            LoadPrintChannels();
            LoadServerConfig();
            startLoop();
        }
    } catch (...) {
        // Unreadable local settings: the service cannot start; say so and leave it stopped.
        const QString message = qrx::exceptionMessage(std::current_exception());
        WriteErrorLog(-1, 0, QStringLiteral("A_10000"), message);
        {
            std::lock_guard lock(g_stateMutex);
            Service.ServiceState = ServicePhase::Stopped;
            Service.ServiceStatusText = kStopped;
        }
        try {
            m_ui.AddRunLog(RunLogKind::Notice, QStringLiteral("请配置服务器或打印通道！详细信息：") + message);
        } catch (...) {
        }
    }
    try {
        m_ui.ShowStatusBar();
        m_ui.ShowWaitOverlay(false, QString());
    } catch (...) {
    }
    --m_activeJobs;
}

void PrintService::StopForExit() {
    if (Service.ServiceState == ServicePhase::Stopped && !m_loopRunning)
        return;
    {
        std::lock_guard lock(g_stateMutex);
        Service.ServiceStopFlag = StopFlag::StopRequested;
    }
    waitForLoopEnd();
    // The bound is up: a loop still blocked in a server call is told to give it up, so that it ends soon.
    if (m_loopRunning)
        qrx::JobHost::instance().requestStop(this);
}

void PrintService::LoadPrintChannels() {
    ::LoadPrintChannels();
}

void PrintService::LoadServerConfig() {
    ::LoadServerConfig();
}

void PrintService::startLoop() {
    {
        std::lock_guard lock(g_stateMutex);
        if (Service.ServiceState == ServicePhase::Stopped)
            return; // stopped again before the loop could start
        Service.ServiceStopFlag = StopFlag::Run;
        m_loopRunning = true;
    }
    qrx::JobHost::instance().start(this, {QStringLiteral("ServiceLoop"), StopBound}, [this] { ServiceLoop(); });
}

QString PrintService::NextStatusMarker(int mode, const QString& marker) {
    static const QString glyphs[3] = {QStringLiteral("●"), QStringLiteral("→"), QStringLiteral("○")};
    if (mode < 0 || mode > 2)
        return marker;
    for (int other = 0; other < 3; ++other)
        if (other != mode && marker.contains(glyphs[other]))
            return glyphs[mode];
    return marker.size() < 6 ? marker + glyphs[mode] : glyphs[mode];
}

void PrintService::ServiceTick(int interval, int mode) {
    const qint32 n = qrx::Clock::current().secondCount();
    if (n - m_animStamp >= interval) {
        std::lock_guard lock(m_markerMutex);
        m_statusMarker = NextStatusMarker(mode, m_statusMarker);
        m_animStamp = n;
    }
    if (n - m_restartStamp >= 60) {
        m_restartStamp = n;
        bool restarted = false;
        {
            std::lock_guard lock(g_stateMutex);
            // A requested stop is never undone; the state only returns from "bill fetched" to running.
            if (Service.ServiceStopFlag == StopFlag::Run) {
                restarted = Service.ServiceState == ServicePhase::Stopped;
                Service.ServiceState = ServicePhase::Running;
            }
        }
        if (restarted && mode == 2)
            m_ui.AddRunLog(RunLogKind::Fault, QStringLiteral("自动重启服务！"));
    }
}

void PrintService::poll(qint32 now) {
    {
        std::lock_guard lock(m_markerMutex);
        m_statusMarker = NextStatusMarker(0, m_statusMarker);
    }
    m_lastPollStamp = now;
    try {
        const std::vector<int> ids = Service.ChannelIds;
        if (ids.empty()) {
            Current.CurChannelName = QStringLiteral("请设置打印通道");
            m_ui.ShowStatusBar();
            return;
        }
        if (Service.ChannelIndex >= int(ids.size())) {
            Service.ChannelIndex = 0; // the empty slot after the last channel
            return;
        }
        const int i = Service.ChannelIndex;
        Current.CurAccountId = Service.ChannelActIds.get()[size_t(i)];
        Current.CurAccountName = Service.ChannelActNames.get()[size_t(i)];
        m_curChannelId = ids[size_t(i)];
        Current.CurChannelName = Service.ChannelNames.get()[size_t(i)];
        m_ui.ShowStatusBar();
        Service.ChannelIndex = i + 1;

        auto& sysSet = m_clients.sysSetTable;
        RemoteQuery(sysSet, m_clients.sysSet, QStringLiteral("xt_accountset a"), QStringLiteral("cfgkey,cfgvalues"),
                    QStringLiteral("accountsetid desc"), QStringLiteral("typeflag=0 and cfgkey='printpicflag'"));
        if (sysSet.recordCount() == 0) {
            Current.PrintPicFlag = 0;
        } else {
            sysSet.first();
            bool ok = false;
            const QString text = sysSet.asString(QStringLiteral("cfgvalues"));
            const int value = text.trimmed().toInt(&ok);
            if (!ok)
                throw qrx::Error(QStringLiteral("'%1' is not a valid integer value").arg(qrx::QuotedText(text)));
            Current.PrintPicFlag = value;
        }

        auto& master = m_clients.masterTable;
        RemoteQuery(master, m_clients.master, QStringLiteral("v_pr_autoprint a"), QStringLiteral("top 1 *"),
                    QStringLiteral("by_id asc"), QStringLiteral("a.by_printwayid=") + QString::number(m_curChannelId));
        if (master.recordCount() == 0)
            return;
        master.first();
        Current.CurOperatorId = master.asInteger(QStringLiteral("by_printopid"));
        Current.CurBillId = master.asInteger(QStringLiteral("by_id"));
        Current.CurPrintCopies = master.asInteger(QStringLiteral("by_printcnt"));
        Current.CurStyleId = master.asInteger(QStringLiteral("by_printstyleid"));
        Current.CurBillType = master.asString(QStringLiteral("by_billtype"));
        Current.CurBillCode = master.asString(QStringLiteral("billcode"));
        for (const auto* column : {"r_startdate", "r_enddate"})
            master.asString(QString::fromLatin1(column));
        Current.CurCondition1 = master.asString(QStringLiteral("r_condition1"));
        for (const auto* column : {"r_condition2", "r_condition3", "r_printdate", "r_printdepartment"})
            master.asString(QString::fromLatin1(column));
        if (Current.CurPrintCopies < 1)
            Current.CurPrintCopies = 1;
        {
            std::lock_guard lock(g_stateMutex);
            if (Service.ServiceStopFlag != StopFlag::Run || Service.ServiceState == ServicePhase::Stopped)
                return; // a stop came while the bill was fetched: leave it on the server
            Service.ServiceState = ServicePhase::BillFetched;
        }
        m_billPending = true;
    } catch (...) {
        m_ui.AddRunLog(RunLogKind::Notice, QStringLiteral("请配置服务器或打印通道！详细信息：") +
                                               qrx::exceptionMessage(std::current_exception()));
    }
}

void PrintService::ServiceLoop() {
    auto& clock = qrx::Clock::current();
    m_billPending = false;
    const qint32 s = clock.secondCount();
    m_restartStamp = m_lastPollStamp = m_animStamp = s;
    try {
        m_ui.AddRunLog(RunLogKind::Started, QStringLiteral("启动服务！"));
    } catch (...) {
    }
    {
        std::lock_guard lock(m_markerMutex);
        m_statusMarker.clear();
    }

    while (Service.ServiceStopFlag == StopFlag::Run) {
        try {
            clock.sleepMs(100);
            if (m_billPending) {
                clock.sleepMs(100);
                if (Service.ServiceState == ServicePhase::BillFetched && Current.CurBillId > 0) {
                    try {
                        m_ui.PrintBill();
                    } catch (...) {
                        // A bill that failed to print stays on the server; the service goes on.
                        const QString message = qrx::exceptionMessage(std::current_exception());
                        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, QStringLiteral("pr_print_10000"),
                                      message);
                        m_ui.AddRunLog(RunLogKind::Failed, QStringLiteral("打印失败！详细信息：") + message);
                        ReturnToRunning();
                    }
                    Current.CurBillId = -1;
                } else {
                    ReturnToRunning();
                    m_ui.AddRunLog(RunLogKind::Notice, QStringLiteral("数据为空！"));
                }
                m_billPending = false;
                continue;
            }
            const ServicePhase state = Service.ServiceState;
            clock.sleepMs(100);
            if (state == ServicePhase::Running) {
                const qint32 n = clock.secondCount();
                if (n - m_lastPollStamp < 3 || Service.ServiceState != ServicePhase::Running) {
                    clock.sleepMs(100);
                    ServiceTick(9, 1);
                } else {
                    poll(n);
                }
            } else if (state == ServicePhase::Stopped) {
                ServiceTick(2, 2);
            } else {
                ServiceTick(2, 0);
            }
            m_ui.ShowRunningStatus(StatusMarker());
        } catch (...) {
            // A failure outside the guarded poll (a status hand-over) must not end the loop silently.
            WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, QStringLiteral("n_pc_common_10003"),
                          qrx::exceptionMessage(std::current_exception()));
        }
    }

    Current.CurChannelName = QString();
    Current.CurBillCode = QString();
    Current.CurBillType = QString();
    Current.CurAccountName = QString();
    try {
        m_ui.AddRunLog(RunLogKind::Stopped, QStringLiteral("停止服务！"));
    } catch (...) {
    }
    {
        std::lock_guard lock(g_stateMutex);
        Service.ServiceStopFlag = StopFlag::LoopEnded;
        m_loopRunning = false;
    }
}
