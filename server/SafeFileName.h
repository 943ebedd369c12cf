#pragma once

#include <QString>

namespace qrxsrv {

// The path of a file named by a client inside one of the server's folders, or an empty text when the name could
// lead anywhere else: empty names, path separators, "..", drive or absolute forms, control characters, and
// names whose real path (after links) lies outside the folder. A name that passes need not exist.
QString resolveInFolder(const QString& folder, const QString& name);

} // namespace qrxsrv
