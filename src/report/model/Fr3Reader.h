#pragma once

// Reads a ".fr3" template (XML written by the report designer) into a ReportTemplate. Problems do not stop
// the reader: it keeps what it could read and describes the rest, with line and column, in the messages.

#include "report/model/ReportTemplate.h"

#include <QByteArray>
#include <QStringList>

namespace qrx::report {

struct Fr3ReadResult {
    bool ok = false;      // false when the file is not a template or its XML breaks off
    QStringList messages; // one line per problem
};

Fr3ReadResult readFr3(const QByteArray& data, ReportTemplate& report);

// A new component of the given template class; null for classes this program does not know.
std::unique_ptr<TfrxComponent> createComponent(const QString& className);

} // namespace qrx::report
