#include "report/TfrxDBDataset.h"

#include "platform/Error.h"

namespace qrx::report {

void TfrxDBDataset::first() {
    if (isOpen())
        m_dataSet->first();
}

void TfrxDBDataset::next() {
    if (isOpen())
        m_dataSet->next();
}

void TfrxDBDataset::prior() {
    if (isOpen())
        m_dataSet->prior();
}

QVariant TfrxDBDataset::value(const QString& field) const {
    if (!m_dataSet)
        throw Error(QStringLiteral("data set %1 has no table").arg(m_userName));
    if (!m_dataSet->active())
        throw Error(QStringLiteral("data set %1 is closed").arg(m_userName));
    return m_dataSet->value(field);
}

} // namespace qrx::report
