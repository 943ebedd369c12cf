#pragma once

#include <QByteArray>
#include <QString>

namespace qrx {

// Text in the locale's character set (the system's "ANSI" code page).
// Server replies are decoded with it. Bytes that do not decode become U+FFFD; decoding never fails.
class AnsiText {
public:
    // The locale's character set name (LC_CTYPE), e.g. "UTF-8" or "GB18030".
    static QByteArray charsetName();
    static QString decode(const QByteArray& bytes);
    // Whether the locale's text is UTF-8 (or ASCII, its subset).
    static bool isUtf8();
    // The decoded text as UTF-8 (no copy of the work when the locale already uses UTF-8 and the bytes are valid).
    static QByteArray toUtf8(const QByteArray& bytes);
};

} // namespace qrx
