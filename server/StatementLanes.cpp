#include "StatementLanes.h"

#include "platform/Error.h"

#include <algorithm>

namespace qrxsrv {

namespace {

// The client's own statements take a millisecond or two; the quick budget leaves ample room for a loaded machine.
constexpr StatementLimits kQuickLimits{std::chrono::milliseconds(250), 4 * 1024 * 1024};
constexpr StatementLimits kSlowLimits{std::chrono::milliseconds(3000), 4 * 1024 * 1024};
constexpr int kQuickConnections = 4;
constexpr std::size_t kQuickQueue = 64;
constexpr int kSlowConnections = 2;
constexpr std::size_t kSlowQueue = 4;
// Waiting for a connection: beyond the longest a full queue can need, in case a statement hangs anyway.
constexpr auto kLongestWait = std::chrono::seconds(20);
// How long a statement's text goes straight to the slow lane: briefly after it overran the quick budget (a cheap
// statement may do so on a starved machine), long after it overran the full budget too.
constexpr auto kSuspectFor = std::chrono::seconds(10);
constexpr auto kSlowFor = std::chrono::minutes(10);
constexpr std::size_t kRememberedTexts = 256;

const QString kBusy = QStringLiteral("服务器忙，请稍后再试");

} // namespace

StatementLanes::StatementLanes(const QString& definition) {
    m_quick.limits = kQuickLimits;
    m_quick.queue = kQuickQueue;
    m_slow.limits = kSlowLimits;
    m_slow.queue = kSlowQueue;
    for (int i = 0; i < kQuickConnections; ++i)
        m_quick.idle.push_back(std::make_unique<ClientSqlConnection>(definition));
    for (int i = 0; i < kSlowConnections; ++i)
        m_slow.idle.push_back(std::make_unique<ClientSqlConnection>(definition));
}

StatementLanes::~StatementLanes() = default;

qrx::MemTable StatementLanes::select(const PackStatement& statement, qint64 accountId) {
    if (!knownSlow(statement.sql)) {
        try {
            return run(m_quick, statement, accountId);
        } catch (const StatementOvertime&) {
            remember(statement.sql, kSuspectFor);
        }
    }
    const auto start = Clock::now();
    try {
        qrx::MemTable result = run(m_slow, statement, accountId);
        if (Clock::now() - start < kQuickLimits.time)
            forget(statement.sql); // it overran only because the machine was starved
        return result;
    } catch (const StatementOvertime&) {
        remember(statement.sql, kSlowFor);
        throw;
    }
}

qrx::MemTable StatementLanes::run(Lane& lane, const PackStatement& statement, qint64 accountId) {
    std::unique_ptr<ClientSqlConnection> connection;
    {
        std::unique_lock lock(lane.mutex);
        if (lane.idle.empty() && lane.waiting >= lane.queue)
            throw qrx::Error(kBusy);
        ++lane.waiting;
        const bool got = lane.freed.wait_for(lock, kLongestWait, [&lane] { return !lane.idle.empty(); });
        --lane.waiting;
        if (!got)
            throw qrx::Error(kBusy);
        connection = std::move(lane.idle.back());
        lane.idle.pop_back();
    }
    const auto giveBack = [&lane, &connection] {
        {
            std::lock_guard lock(lane.mutex);
            lane.idle.push_back(std::move(connection));
        }
        lane.freed.notify_one();
    };
    try {
        qrx::MemTable result = connection->select(statement, accountId, lane.limits);
        giveBack();
        return result;
    } catch (...) {
        giveBack();
        throw;
    }
}

bool StatementLanes::knownSlow(const QString& sql) {
    std::lock_guard lock(m_slowTextsMutex);
    const auto it = m_slowTexts.find(sql);
    return it != m_slowTexts.end() && it->second > Clock::now();
}

void StatementLanes::remember(const QString& sql, Clock::duration time) {
    std::lock_guard lock(m_slowTextsMutex);
    if (m_slowTexts.size() >= kRememberedTexts && !m_slowTexts.contains(sql)) {
        // The text whose memory ends first makes room.
        const auto first = std::min_element(m_slowTexts.begin(), m_slowTexts.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
        m_slowTexts.erase(first);
    }
    m_slowTexts[sql] = Clock::now() + time;
}

void StatementLanes::forget(const QString& sql) {
    std::lock_guard lock(m_slowTextsMutex);
    m_slowTexts.erase(sql);
}

} // namespace qrxsrv
