#pragma once

// Widths of unwrapped text for memos that size themselves to their text, laid out like the page painter does.

#include <QFont>
#include <QString>

namespace qrx::report {

// Width of the widest line in report units (lines split at CR LF, nothing wrapped).
double naturalTextWidth(const QString& text, const QFont& font);

} // namespace qrx::report
