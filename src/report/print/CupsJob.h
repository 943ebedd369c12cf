#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace qrx::report {

// One PDF document handed to a CUPS queue through libcups, so that a refusal is seen: Qt's print engine drops
// it (it submits the job and never reads the answer).
struct CupsJob {
    QString queue; // "name" or "name/instance"
    QString title;
    QByteArray pdf;
    std::vector<std::pair<QByteArray, QByteArray>> options; // job options ("copies", "media", ...)

    // Submits the document and returns the id CUPS gave the job. Throws qrx::Error naming the queue and CUPS's
    // reason when the queue does not exist, does not accept jobs, or the document could not be sent whole.
    int submit() const;
};

} // namespace qrx::report
