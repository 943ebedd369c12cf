#include "Base64.h"

#include "Error.h"

#include <array>

namespace qrx {

namespace {

constexpr signed char Skip = -2;
constexpr signed char Bad = -1;

constexpr std::array<signed char, 256> makeTable() {
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = Bad;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    t['\r'] = Skip;
    t['\n'] = Skip;
    return t;
}

constexpr auto Table = makeTable();

Error badBase64(qsizetype position, const char* what) {
    return Error(QStringLiteral("Invalid Base64 text: %1 at position %2").arg(QLatin1String(what)).arg(position));
}

} // namespace

QByteArray DecodeBase64(QByteArrayView text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype n = text.size();
    QByteArray out;
    out.resize(n / 4 * 3 + 3);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    qsizetype written = 0;
    quint32 acc = 0;
    int count = 0; // characters in the current group of four
    qsizetype i = 0;
    while (i < n) {
        // Whole groups of four alphabet characters, the usual case, without a test per character.
        while (count == 0 && i + 4 <= n) {
            const int a = Table[p[i]], b = Table[p[i + 1]], c = Table[p[i + 2]], d = Table[p[i + 3]];
            if ((a | b | c | d) < 0)
                break;
            const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
            o[written] = static_cast<unsigned char>(group >> 16);
            o[written + 1] = static_cast<unsigned char>(group >> 8);
            o[written + 2] = static_cast<unsigned char>(group);
            written += 3;
            i += 4;
        }
        if (i >= n)
            break;
        const signed char v = Table[p[i]];
        if (v >= 0) {
            acc = (acc << 6) | quint32(v);
            if (++count == 4) {
                o[written++] = static_cast<unsigned char>(acc >> 16);
                o[written++] = static_cast<unsigned char>(acc >> 8);
                o[written++] = static_cast<unsigned char>(acc);
                acc = 0;
                count = 0;
            }
        } else if (v != Skip) {
            if (p[i] == '=')
                break;
            throw badBase64(i, "character outside the alphabet");
        }
        ++i;
    }
    // Padding: only "=" (and line breaks) may follow, completing the last group of four.
    if (i < n) {
        int pads = 0;
        for (; i < n; ++i) {
            if (p[i] == '=')
                ++pads;
            else if (Table[p[i]] != Skip)
                throw badBase64(i, "data after the padding");
        }
        if (count < 2 || count + pads != 4)
            throw badBase64(n, "wrong padding");
    }
    if (count == 1)
        throw badBase64(n, "truncated text");
    if (count == 2) {
        o[written++] = static_cast<unsigned char>(acc >> 4);
    } else if (count == 3) {
        o[written++] = static_cast<unsigned char>(acc >> 10);
        o[written++] = static_cast<unsigned char>(acc >> 2);
    }
    out.resize(written);
    return out;
}

QByteArray DecodeBase64ToStream(QByteArrayView text) {
    return DecodeBase64(text);
}

QByteArray DecodeBase64ToStream(const QByteArray& text) {
    return DecodeBase64(text);
}

QByteArray DecodeBase64ToStream(const QString& text) {
    // Base64 is ASCII; anything else is caught by the decoder as a character outside the alphabet.
    return DecodeBase64(text.toLatin1());
}

QByteArray EncodeBase64(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64();
}

} // namespace qrx
