#include "report/engine/PrepareRun.h"

#include "report/ReportLimits.h"

namespace qrx::report {

PrepareRun::PrepareRun(QStringList& messages) : m_messages(messages), m_budget(limits::MaxPrepareSteps) {}

void PrepareRun::report(const QString& text) {
    if (m_reported.contains(text))
        return;
    m_reported.insert(text);
    m_messages << text;
}

void PrepareRun::step() {
    m_budget.charge(1);
    if (m_budget.spent())
        throw LimitReached{QStringLiteral("it takes more than %1 steps (rows, bands, objects and expression terms)")
                               .arg(limits::MaxPrepareSteps)};
}

} // namespace qrx::report
