#include "core/PrintService.h"

#include "core/AppState.h"
#include "core/BillPrinter.h"
#include "core/LocalSettings.h"
#include "core/PrintJournal.h"
#include "core/RemoteQuery.h"
#include "core/ServerCall.h"
#include "core/ServerConnector.h"
#include "core/TClt_DM1.h"
#include "core/shared/ErrorLog.h"
#include "core/shared/Procedures.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Jobs.h"
#include "platform/QuotedText.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The state, the stop flag and their transitions change together under one lock.
std::mutex g_stateMutex;

// A start refused for a reason the operator is told in a message box; reason() goes to the logs.
class StartRefusal : public qrx::Error {
public:
    StartRefusal(const QString& message, QString reason) : qrx::Error(message), m_reason(std::move(reason)) {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

const QString kStarted = QStringLiteral("已启动服务");
const QString kStopped = QStringLiteral("已停止服务");

// True while the stop bound, counted from t0, has not passed.
bool withinStopBound(qint32 t0) {
    return qrx::Clock::current().secondCount() - t0 < qint32(PrintService::StopBound.count());
}

// Back to running after a bill, unless a stop was requested meanwhile.
void returnToRunning() {
    std::lock_guard lock(g_stateMutex);
    if (Service.ServiceState != ServicePhase::Stopped && Service.ServiceStopFlag == StopFlag::Run)
        Service.ServiceState = ServicePhase::Running;
}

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
    while ((m_loopRunning || m_activeJobs > 0) && withinStopBound(t0)) {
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
    {
        std::lock_guard lock(g_stateMutex);
        Service.ServiceState = ServicePhase::Running;
        Service.ServiceStatusText = kStarted;
    }
    std::lock_guard lock(m_requestMutex);
    m_requests.push_back(Request::Start);
}

void PrintService::RequestStop() {
    {
        std::lock_guard lock(g_stateMutex);
        Service.ServiceState = ServicePhase::Stopped;
        Service.ServiceStatusText = kStopped;
        if (Service.ServiceStopFlag == StopFlag::Run)
            Service.ServiceStopFlag = StopFlag::StopRequested;
    }
    std::lock_guard lock(m_requestMutex);
    m_requests.push_back(Request::Stop);
}

// True when no loop runs any more. The loop answers at the top of its next pass; a short pause between reads
// keeps the wait off the CPU. The exit may cut the wait short.
bool PrintService::waitForLoopEnd() {
    auto& clock = qrx::Clock::current();
    const qint32 t0 = clock.secondCount();
    while (m_loopRunning && withinStopBound(t0) && !qrx::jobStopRequested())
        clock.sleepMs(10);
    return !m_loopRunning;
}

void PrintService::StartStopService() {
    ++m_activeJobs;
    {
        // One job at a time, each applying the oldest request: the requests take effect in the order made.
        std::lock_guard control(m_controlMutex);
        std::optional<Request> request;
        {
            std::lock_guard lock(m_requestMutex);
            if (!m_requests.empty()) {
                request = m_requests.front();
                m_requests.pop_front();
            }
        }
        if (!request) // called without a request of its own: the state says what is wanted
            request = Service.ServiceState == ServicePhase::Stopped ? Request::Stop : Request::Start;
        try {
            if (*request == Request::Stop)
                applyStop();
            else
                applyStart();
        } catch (...) {
        }
        try {
            m_ui.ShowServiceState();
            m_ui.ShowWaitOverlay(false, QString());
        } catch (...) {
        }
    }
    --m_activeJobs;
}

void PrintService::applyStop() {
    m_ui.ShowWaitOverlay(true, QStringLiteral("正在停止服务，请稍候......"));
    {
        std::lock_guard lock(g_stateMutex);
        if (Service.ServiceStopFlag == StopFlag::Run)
            Service.ServiceStopFlag = StopFlag::StopRequested;
    }
    waitForLoopEnd();
}

void PrintService::applyStart() {
    m_ui.ShowWaitOverlay(true, QStringLiteral("正在启动服务，请稍候......"));
    // One loop at a time: an earlier loop that has not yet answered its stop ends first. One still blocked in a
    // server call after the bound is told to give the call up, and is given a little longer.
    if (m_loopRunning && Service.ServiceStopFlag != StopFlag::Run && !waitForLoopEnd()) {
        qrx::JobHost::instance().requestStop(this);
        auto& clock = qrx::Clock::current();
        for (int i = 0; i < 500 && m_loopRunning && !qrx::jobStopRequested(); ++i)
            clock.sleepMs(10);
    }
    try {
        LoadPrintChannels();
        LoadServerConfig();
    } catch (const StartRefusal& refusal) {
        failStart(QStringLiteral("请配置服务器或打印通道！详细信息：") + refusal.reason(), refusal.reason());
        m_ui.ShowInfoMessage(refusal.message());
        return;
    } catch (...) {
        // Unreadable local settings: the service cannot start.
        const QString message = qrx::exceptionMessage(std::current_exception());
        failStart(QStringLiteral("请配置服务器或打印通道！详细信息：") + message, message);
        return;
    }
    if (startLoop() == LoopStart::EarlierLoopRuns) {
        const QString message = QStringLiteral("上一次启动的打印服务还未停止，请稍后再启动");
        failStart(QStringLiteral("启动服务失败！详细信息：") + message, message);
    }
}

void PrintService::failStart(const QString& runLogText, const QString& errorText) {
    WriteErrorLog(-1, 0, QStringLiteral("A_10000"), errorText);
    {
        std::lock_guard lock(g_stateMutex);
        Service.ServiceState = ServicePhase::Stopped;
        Service.ServiceStatusText = kStopped;
    }
    try {
        m_ui.AddRunLog(RunLogKind::Notice, runLogText);
    } catch (...) {
    }
}

void PrintService::StopForExit() {
    {
        std::lock_guard lock(g_stateMutex);
        m_closing = true;
        if (Service.ServiceState == ServicePhase::Stopped && !m_loopRunning)
            return;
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
    if (Server.SrvFlag == 0 || Server.SrvFlag == 1)
        return;
    // "srvname" holds the account name: the address behind it is looked up afresh at every start.
    const QString host = ConnectionHost(Server.SrvFlag, Server.SrvName);
    if (host == QString::fromUtf16(WanIpFailedText))
        throw StartRefusal(ConnectionHelpText(), host);
    Server.SrvBaseUrl = ServerBaseUrl(host, QString::number(Server.SrvPort), VersionText1(Server.SrvVer));
}

PrintService::LoopStart PrintService::startLoop() {
    {
        std::lock_guard lock(g_stateMutex);
        if (m_closing || Service.ServiceState == ServicePhase::Stopped)
            return LoopStart::NotWanted; // stopped again before the loop could start, or the program ends
        if (m_loopRunning)
            return Service.ServiceStopFlag == StopFlag::Run ? LoopStart::Started : LoopStart::EarlierLoopRuns;
        Service.ServiceStopFlag = StopFlag::Run;
        m_loopRunning = true;
    }
    RunInBackground(this, &PrintService::ServiceLoop, {QStringLiteral("ServiceLoop"), StopBound});
    return LoopStart::Started;
}

QString PrintService::NextStatusMarker(MarkerMode mode, const QString& marker) {
    static const QString glyphs[3] = {QStringLiteral("●"), QStringLiteral("→"), QStringLiteral("○")};
    const int own = int(mode);
    if (own < 0 || own > 2)
        return marker;
    for (int other = 0; other < 3; ++other)
        if (other != own && marker.contains(glyphs[other]))
            return glyphs[own];
    return marker.size() < 6 ? marker + glyphs[own] : glyphs[own];
}

void PrintService::ServiceTick(int interval, MarkerMode mode) {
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
        if (restarted && mode == MarkerMode::Stopped)
            m_ui.AddRunLog(RunLogKind::Fault, QStringLiteral("自动重启服务！"));
    }
}

// Reports the server has not taken yet go out again, one poll slot after another, oldest first, until the server
// takes them; a failure ends the round (the server is likely out of reach) and the next slot starts after it, so
// one report the server keeps refusing does not hold up the others.
void PrintService::resendReports() {
    if (!m_clients.journal)
        return;
    PrintJournal& journal = *m_clients.journal;
    const QString server = BillPrinter::JournalServer();
    const std::vector<PrintJournal::Entry> owed = journal.entries(server);
    const size_t count = owed.size();
    for (size_t n = 0; n < count && Service.ServiceStopFlag == StopFlag::Run; ++n) {
        const PrintJournal::Entry& bill = owed[(m_resendCursor + n) % count];
        if (!BillPrinter::SendReport(m_clients.master, bill).isEmpty()) {
            m_resendCursor = (m_resendCursor + n + 1) % count;
            break;
        }
        journal.remove(server, bill.accountId, bill.billId);
        m_ui.AddRunLog(RunLogKind::Notice, QStringLiteral("单据%1已打印，已重新回报打印结果").arg(bill.billCode));
        const QString unsaid = journal.takeUnsaidFailure();
        if (!unsaid.isEmpty())
            m_ui.AddRunLog(RunLogKind::Failed, unsaid);
    }
}

void PrintService::poll(qint32 now) {
    {
        std::lock_guard lock(m_markerMutex);
        m_statusMarker = NextStatusMarker(MarkerMode::Busy, m_statusMarker);
    }
    m_lastPollStamp = now;
    try {
        resendReports();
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

// Hands the bill to the user-interface thread and waits; however that ends, the next poll slot follows.
void PrintService::printPendingBill() {
    try {
        m_ui.PrintBill();
    } catch (...) {
        // A bill that failed to print stays on the server; the service goes on.
        const QString message = qrx::exceptionMessage(std::current_exception());
        WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, QStringLiteral("pr_print_10000"), message);
        m_ui.AddRunLog(RunLogKind::Failed, QStringLiteral("打印失败！详细信息：") + message);
    }
    returnToRunning();
    Current.CurBillId = -1;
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
                    printPendingBill();
                } else {
                    returnToRunning();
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
                    ServiceTick(9, MarkerMode::Idle);
                } else {
                    poll(n);
                }
            } else if (state == ServicePhase::Stopped) {
                ServiceTick(2, MarkerMode::Stopped);
            } else {
                ServiceTick(2, MarkerMode::Busy);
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
