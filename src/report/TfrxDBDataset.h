#pragma once

// A report data set: the bridge between a memory table and the report, known to templates by its user name.
// The table is not owned; a closed (or missing) table has no rows.

#include "platform/MemTable.h"

#include <QString>

namespace qrx::report {

class TfrxDBDataset {
public:
    TfrxDBDataset() = default;
    TfrxDBDataset(QString userName, MemTable* dataSet) : m_userName(std::move(userName)), m_dataSet(dataSet) {}

    const QString& userName() const { return m_userName; }
    MemTable* dataSet() const { return m_dataSet; }

    bool isOpen() const { return m_dataSet && m_dataSet->active(); }
    int recordCount() const { return isOpen() ? m_dataSet->recordCount() : 0; }
    void first();
    void next();
    void prior();
    bool eof() const { return !isOpen() || m_dataSet->eof(); }
    bool hasField(const QString& field) const { return isOpen() && m_dataSet->hasField(field); }

private:
    QString m_userName;
    MemTable* m_dataSet = nullptr;
};

} // namespace qrx::report
