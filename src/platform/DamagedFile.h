#pragma once

#include <QString>

#include <optional>

namespace qrx {

// Renames a file that no longer reads to "<path>.damaged-<local time>" (a number added when that name is taken), so
// that it is kept for support while the program starts afresh. The new name, or nothing when it cannot be renamed.
std::optional<QString> SetAsideDamagedFile(const QString& path);

} // namespace qrx
