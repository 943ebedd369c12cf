#pragma once

// Whether a template's script has a main block with statements in it: code that would run as the report starts.
// The script is never run, so the reader says that this code is skipped.

#include <QString>

namespace qrx::report {

// PascalScript ("begin … end." at the end) or C++Script (a last top-level "{ … }" that is no function's body);
// comments and string literals are not read as code.
bool scriptMainBlockHasStatements(const QString& script, const QString& language);

} // namespace qrx::report
