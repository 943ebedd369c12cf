#pragma once

#include "core/RunLogKind.h"
#include "platform/Http.h"
#include "platform/MemTable.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

class PrintJournal;

// What the print service shows and does on the user-interface thread. The service calls these from its own
// threads; the implementation hands each call over to the user-interface thread and waits for it.
class ServiceUi {
public:
    virtual ~ServiceUi() = default;
    virtual void AddRunLog(RunLogKind kind, const QString& message) = 0;
    virtual void ShowStatusBar() = 0;
    // The service button and the status bar, as the service really is (after a start or stop job).
    virtual void ShowServiceState() = 0;
    virtual void ShowRunningStatus(const QString& marker) = 0;
    // Prints the bill in hand; the loop waits, then polls again at its next slot however this ended.
    virtual void PrintBill() = 0;
    virtual void ShowWaitOverlay(bool show, const QString& text) = 0;
    virtual void ShowInfoMessage(const QString& text) = 0;
};

// What the status marker shows; each has a glyph of its own that the others' glyphs restart.
enum class MarkerMode {
    Busy,    // "●": a poll, or a pass with a bill in hand
    Idle,    // "→": a pass while running with no poll due
    Stopped, // "○": a pass while the service is stopped
};

// The print service: the start/stop job and the loop that polls the server one channel at a time, hands each
// fetched bill to printing and keeps the status marker moving. Time comes from qrx::Clock, so tests run the
// 3, 15 and 60 second rules fast.
class PrintService {
public:
    struct Clients {
        qrx::Http& sysSet;               // NHP_SysSet: the account set's picture setting
        qrx::MemTable& sysSetTable;      // FDM_SysSet
        qrx::Http& master;               // NHP_Master1: the bill poll
        qrx::MemTable& masterTable;      // FDM_Master1
        PrintJournal* journal = nullptr; // reports still owed to the server, sent again by the loop
    };

    // How long a stop (and the exit) waits for the loop to answer.
    static constexpr std::chrono::seconds StopBound{15};

    PrintService(ServiceUi& ui, Clients clients);
    ~PrintService();

    // User-interface side of a start or stop: the state and the stop request change together, so no later
    // writer of the loop can undo a stop; the request joins the queue of the start/stop jobs. The caller then
    // starts StartStopService in the background, once per request.
    void RequestStart();
    void RequestStop();

    // The start/stop job: applies the oldest request not yet applied, one job at a time, so requests take effect
    // in the order they were made. A stop waits at most 15 counted seconds for the loop to answer; a start waits
    // for an earlier loop to end (one still blocked after that bound is told to give up its server call),
    // reloads the channels and the server settings and starts a new loop. A start that cannot be made leaves
    // the service stopped and says why.
    void StartStopService();
    // Exit: requests the stop and waits for the loop as a stop does; no wait when the service is stopped. No
    // loop starts afterwards.
    void StopForExit();

    void LoadPrintChannels();
    // The stored settings; with an account name (connection mode "帐号", or none chosen) the server's address is
    // looked up as the connection job does, and a failed lookup raises the connection job's message.
    void LoadServerConfig();
    void ServiceLoop(); // body of the loop's own thread
    // A pass that neither prints nor polls: the marker moves every interval counted seconds, and the 60-second rule
    // returns the state to running.
    void ServiceTick(int interval, MarkerMode mode);
    static QString NextStatusMarker(MarkerMode mode, const QString& marker);

    bool loopRunning() const { return m_loopRunning; }
    QString StatusMarker() const;

private:
    enum class Request { Start, Stop };
    enum class LoopStart { Started, NotWanted, EarlierLoopRuns };

    void applyStop();
    void applyStart();
    void failStart(const QString& runLogText, const QString& errorText);
    LoopStart startLoop();
    void poll(qint32 now);
    void printPendingBill();
    void resendReports();
    bool waitForLoopEnd();

    ServiceUi& m_ui;
    Clients m_clients;
    mutable std::mutex m_markerMutex;
    QString m_statusMarker;
    qint32 m_restartStamp = 0;
    qint32 m_lastPollStamp = 0;
    qint32 m_animStamp = 0;
    bool m_billPending = false;
    int m_curChannelId = 0;
    size_t m_resendCursor = 0;
    std::atomic<bool> m_loopRunning{false};
    std::atomic<int> m_activeJobs{0};
    std::mutex m_controlMutex; // held by the start/stop job that is applying its request
    std::mutex m_requestMutex;
    std::deque<Request> m_requests; // made on the user-interface thread, not yet applied
    bool m_closing = false;         // the exit has stopped the service for good (under the state lock)
};
