#include "report/TfrxDBDataset.h"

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

} // namespace qrx::report
