#pragma once

#include <QString>

namespace qrx {

// How much of a value from outside (the server, a file) a message or a log line quotes.
inline constexpr qsizetype QuotedValueLength = 60;
// A text from the server that is a message of its own (a refusal shown in a box) may say a little more.
inline constexpr qsizetype QuotedMessageLength = 500;

// The text as a message quotes it: whole when it has at most maxChars characters, else its first maxChars
// followed by "…" (never half a surrogate pair), so that a huge value neither floods the logs nor stalls a
// message box.
QString QuotedText(const QString& text, qsizetype maxChars = QuotedValueLength);

} // namespace qrx
