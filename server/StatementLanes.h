#pragma once

#include "ClientSqlConnection.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qrxsrv {

// Runs the client's statements on read-only connections of their own, in two lanes, so that costly statements
// never make a cheap one wait long: every statement is first given the quick lane with a short budget; one that
// overruns it is run again on the slow lane with the full budget, and its text goes straight there for a while
// (long once it has overrun the full budget too, and no more once it ran there within the quick budget). Each lane
// has a few connections and a short queue; a statement that finds the queue full is refused at once. Thread-safe.
class StatementLanes {
public:
    explicit StatementLanes(const QString& definition);
    ~StatementLanes();
    StatementLanes(const StatementLanes&) = delete;
    StatementLanes& operator=(const StatementLanes&) = delete;

    qrx::MemTable select(const PackStatement& statement, qint64 accountId);

private:
    struct Lane {
        StatementLimits limits;
        std::size_t queue; // statements that may wait for a connection
        std::mutex mutex;
        std::condition_variable freed;
        std::vector<std::unique_ptr<ClientSqlConnection>> idle;
        std::size_t waiting = 0;
    };
    static qrx::MemTable run(Lane& lane, const PackStatement& statement, qint64 accountId);
    using Clock = std::chrono::steady_clock;
    bool knownSlow(const QString& sql);
    void remember(const QString& sql, Clock::duration time);
    void forget(const QString& sql);

    Lane m_quick;
    Lane m_slow;
    std::mutex m_slowTextsMutex;
    std::map<QString, Clock::time_point> m_slowTexts; // text, and until when it goes straight to the slow lane
};

} // namespace qrxsrv
