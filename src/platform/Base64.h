#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qrx {

// Decodes standard Base64 (RFC 4648 alphabet, "=" padding optional at the end). Line breaks (CR, LF) are skipped,
// since encoders that wrap lines are common; any other character outside the alphabet, padding inside the text or
// a length that leaves a single stray character raises qrx::Error.
QByteArray DecodeBase64(QByteArrayView text);

// The server payload decoder ("datacontent", "filecontent"): the bytes of a Base64 text.
QByteArray DecodeBase64ToStream(QByteArrayView text);
QByteArray DecodeBase64ToStream(const QByteArray& text);
QByteArray DecodeBase64ToStream(const QString& text);

// Standard Base64 with padding and no line breaks.
QByteArray EncodeBase64(QByteArrayView bytes);

} // namespace qrx
