#pragma once

// What every part of one report preparation shares: its messages, each said once, and the bound on its work.

#include "report/ReportLimits.h"
#include "report/expr/Expression.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace qrx::report {

using limits::LimitReached;

class PrepareRun {
public:
    explicit PrepareRun(QStringList& messages);

    // Adds a problem to the messages unless it was said before.
    void report(const QString& text);
    // One row, band or object worked through; together with the expression terms evaluated they bound the time a
    // template may take. Raises LimitReached past the bound.
    void step();

private:
    QStringList& m_messages;
    QSet<QString> m_reported;
    WorkBudget m_budget;
};

} // namespace qrx::report
