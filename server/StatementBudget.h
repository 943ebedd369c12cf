#pragma once

#include <chrono>
#include <cstddef>

struct sqlite3;

namespace qrxsrv {

// What one statement of client text may cost: its running time and the size of the rows it gives.
struct StatementLimits {
    std::chrono::milliseconds time{3000};
    std::size_t answerBytes = 4 * 1024 * 1024;
};

// Interrupts the statements run on a connection while it lives, once they take longer or give more than the
// limits allow; the interrupted statement then fails. Counts from its construction.
class StatementBudget {
public:
    enum class Overrun { None, Time, Size };

    StatementBudget(sqlite3* db, StatementLimits limits);
    ~StatementBudget();
    StatementBudget(const StatementBudget&) = delete;
    StatementBudget& operator=(const StatementBudget&) = delete;

    Overrun overrun() const { return m_overrun; }

private:
    static int onProgress(void* self);
    static int onTrace(unsigned event, void* self, void* statement, void*);

    sqlite3* m_db;
    std::chrono::steady_clock::time_point m_deadline;
    std::size_t m_bytesLeft;
    Overrun m_overrun = Overrun::None;
};

} // namespace qrxsrv
