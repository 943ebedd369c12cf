#pragma once

#include <QString>

namespace qrx::report {

// Looks up one CUPS queue by name; true when the scheduler has it.
bool cupsQueueExists(const QString& name);

// This process's default queue as CUPS resolves it (LPDEST/PRINTER, lpoptions, the scheduler's default).
struct DefaultQueue {
    QString name;    // empty when there is none to use
    QString notice;  // set when the only queue stands in for a default that is not set
    QString problem; // why there is none to use
};
DefaultQueue defaultCupsQueue();

} // namespace qrx::report
