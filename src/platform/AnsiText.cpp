#include "platform/AnsiText.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace qrx {

namespace {

// The plain C locale reports ASCII; Qt switches such a process to UTF-8, and UTF-8 is a superset of ASCII.
bool isUtf8Name(const QByteArray& name) {
    const QByteArray n = name.toUpper();
    return n == "UTF-8" || n == "UTF8" || n == "ANSI_X3.4-1968" || n == "ASCII" || n == "US-ASCII";
}

// iconv into UTF-16, replacing each byte that does not decode.
QString decodeWithIconv(const QByteArray& bytes, const QByteArray& charset) {
    iconv_t cd = iconv_open("UTF-16LE", charset.constData());
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    QString result;
    result.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    QByteArray chunk(8192, Qt::Uninitialized);
    while (inLeft > 0) {
        char* out = chunk.data();
        size_t outLeft = size_t(chunk.size());
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        const auto produced = qsizetype(size_t(chunk.size()) - outLeft);
        result.append(QStringView(reinterpret_cast<const char16_t*>(chunk.constData()), produced / 2));
        if (rc == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated sequence at the end): one replacement character per bad byte.
            result.append(QChar::ReplacementCharacter);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return result;
}

} // namespace

QByteArray AnsiText::charsetName() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    if (loc == locale_t(nullptr))
        return QByteArrayLiteral("ANSI_X3.4-1968");
    const QByteArray name(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    return name;
}

bool AnsiText::isUtf8() {
    static const bool utf8 = isUtf8Name(charsetName());
    return utf8;
}

QString AnsiText::decode(const QByteArray& bytes) {
    static const QByteArray charset = charsetName();
    if (isUtf8())
        return QString::fromUtf8(bytes);
    return decodeWithIconv(bytes, charset);
}

QByteArray AnsiText::toUtf8(const QByteArray& bytes) {
    static const QByteArray charset = charsetName();
    // Checked without decoding: replies carry Base64 payloads many megabytes long.
    if (isUtf8()) {
        if (bytes.isValidUtf8())
            return bytes;
        return QString::fromUtf8(bytes).toUtf8();
    }
    // ASCII reads the same in every ANSI code page.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    return decodeWithIconv(bytes, charset).toUtf8();
}

} // namespace qrx
