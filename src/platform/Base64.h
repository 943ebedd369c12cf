#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

namespace qrx {

// Decodes standard Base64 piece by piece, with the rules of DecodeBase64 over the whole text.
class Base64Decoder {
public:
    void feed(QByteArrayView text, QByteArray& out);       // appends the bytes of whole groups
    qsizetype decodeInPlace(char* text, qsizetype length); // the whole text; its bytes replace its start
    void finish(QByteArray& out);                          // appends the last group; raises on a bad ending

private:
    qsizetype decode(const unsigned char* text, qsizetype length, unsigned char* out); // bytes written
    quint32 m_acc = 0;
    int m_count = 0; // characters in the current group of four
    bool m_padding = false;
    int m_pads = 0;
    qsizetype m_position = 0; // characters fed so far, for the error messages
};

// Decodes standard Base64 (RFC 4648 alphabet, "=" padding optional at the end). Line breaks (CR, LF) are skipped,
// since encoders that wrap lines are common; any other character outside the alphabet, padding inside the text or
// a length that leaves a single stray character raises qrx::Error.
QByteArray DecodeBase64(QByteArrayView text);

// The server payload decoder ("datacontent", "filecontent"): the bytes of a Base64 text.
QByteArray DecodeBase64ToStream(const QByteArray& text);
QByteArray DecodeBase64ToStream(QByteArray&& text); // decodes in the text's own buffer
// Decodes the text where it lies: the bytes replace its start. Returns their count.
qsizetype DecodeBase64InPlace(char* text, qsizetype length);
QByteArray DecodeBase64ToStream(const QString& text);

// Decodes a large payload into a device a piece at a time, so that the decoded bytes are never all held in memory.
// Returns the number of bytes written; raises qrx::Error on bad text or a failed write (part may be written).
qint64 DecodeBase64ToDevice(QByteArrayView text, QIODevice& device);

// Standard Base64 with padding and no line breaks.
QByteArray EncodeBase64(QByteArrayView bytes);

} // namespace qrx
