#include "StatementBudget.h"

#include <sqlite3.h>

namespace qrxsrv {

namespace {

// Virtual machine steps between two looks at the clock.
constexpr int kProgressSteps = 1000;
// What a row costs beyond its texts and blobs, and what a number or null costs, once held in a memory table.
constexpr std::size_t kRowCost = 64;
constexpr std::size_t kValueCost = 16;

std::size_t rowBytes(sqlite3_stmt* statement) {
    std::size_t bytes = kRowCost;
    for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
        const int type = sqlite3_column_type(statement, c);
        // Only texts and blobs are measured: asking a number for its size would turn it into text.
        const bool sized = type == SQLITE_TEXT || type == SQLITE_BLOB;
        bytes += kValueCost + (sized ? std::size_t(sqlite3_column_bytes(statement, c)) : 0);
    }
    return bytes;
}

} // namespace

StatementBudget::StatementBudget(sqlite3* db, StatementLimits limits)
    : m_db(db), m_deadline(std::chrono::steady_clock::now() + limits.time), m_bytesLeft(limits.answerBytes) {
    sqlite3_progress_handler(m_db, kProgressSteps, &StatementBudget::onProgress, this);
    sqlite3_trace_v2(m_db, SQLITE_TRACE_ROW, &StatementBudget::onTrace, this);
}

StatementBudget::~StatementBudget() {
    sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

int StatementBudget::onProgress(void* self) {
    auto* budget = static_cast<StatementBudget*>(self);
    if (budget->m_overrun == Overrun::None && std::chrono::steady_clock::now() > budget->m_deadline)
        budget->m_overrun = Overrun::Time;
    return budget->m_overrun == Overrun::None ? 0 : 1;
}

int StatementBudget::onTrace(unsigned event, void* self, void* statement, void*) {
    auto* budget = static_cast<StatementBudget*>(self);
    if (event != SQLITE_TRACE_ROW || budget->m_overrun != Overrun::None)
        return 0;
    const std::size_t bytes = rowBytes(static_cast<sqlite3_stmt*>(statement));
    if (bytes <= budget->m_bytesLeft) {
        budget->m_bytesLeft -= bytes;
        return 0;
    }
    // This row is still handed out; the statement stops at its next step.
    budget->m_overrun = Overrun::Size;
    sqlite3_interrupt(budget->m_db);
    return 0;
}

} // namespace qrxsrv
