#include "platform/Base64.h"

#include "platform/CpuFeatures.h"
#include "platform/Error.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The value of a character at each place of a group of four, shifted to its bits of the group's 24; a character
// outside the alphabet sets the top byte.
constexpr std::array<std::array<quint32, 256>, 4> makeShifted() {
    std::array<std::array<quint32, 256>, 4> t{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            t[size_t(place)][size_t(c)] =
                Table[size_t(c)] < 0 ? 0xFF000000u : quint32(Table[size_t(c)]) << (18 - 6 * place);
    return t;
}

constexpr auto Shifted = makeShifted();
constexpr quint32 BadBits = 0xFF000000u;

#if defined(__x86_64__)
// Sixteen characters at a time into twelve bytes, while all sixteen are in the alphabet; returns the characters
// read. Two nibble tables tell the alphabet's characters from the rest (for those the AND of their entries is not
// zero), a third gives what to add to each range (A-Z, a-z, 0-9, "+", "/") for its value. Each block's sixteen-byte
// store stays behind the characters read (the text may be the output), and within room for n / 4 * 3 bytes.
__attribute__((target("ssse3"))) qsizetype decodeBlocks(const unsigned char* p, qsizetype n, unsigned char* o) {
    const __m128i lowTable =
        _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highTable =
        _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_set1_epi8(0x2F); // also masks the nibbles: the lookups ignore bits 4 to 6
    const __m128i pairs = _mm_set1_epi32(0x01400140);
    const __m128i quads = _mm_set1_epi32(0x00011000);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qsizetype i = 0, written = 0;
    for (; i + 32 <= n; i += 16, written += 12) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), slash);
        const __m128i low = _mm_and_si128(text, slash);
        const __m128i outside = _mm_and_si128(_mm_shuffle_epi8(lowTable, low), _mm_shuffle_epi8(highTable, high));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(outside, _mm_setzero_si128())) != 0)
            break;
        const __m128i shift = _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), high));
        const __m128i values = _mm_add_epi8(text, shift);
        // Four six-bit values into 24 bits per 32-bit lane, then the lanes' three bytes in order.
        const __m128i merged = _mm_madd_epi16(_mm_maddubs_epi16(values, pairs), quads);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + written), _mm_shuffle_epi8(merged, order));
    }
    return i;
}

// The same as decodeBlocks, 32 characters into 24 bytes at a time: each 128-bit half as there, then the halves'
// twelve bytes side by side. The 32-byte store also stays behind the characters read and within the room.
__attribute__((target("avx2"))) qsizetype decodeWideBlocks(const unsigned char* p, qsizetype n, unsigned char* o) {
    const __m256i lowTable = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
    const __m256i highTable = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
    const __m256i shifts =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i pairs = _mm256_set1_epi32(0x01400140);
    const __m256i quads = _mm256_set1_epi32(0x00011000);
    const __m256i order =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    qsizetype i = 0, written = 0;
    for (; i + 64 <= n; i += 32, written += 24) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low = _mm256_and_si256(text, slash);
        const __m256i outside =
            _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
        if (!_mm256_testz_si256(outside, outside))
            break;
        const __m256i shift = _mm256_shuffle_epi8(shifts, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high));
        const __m256i values = _mm256_add_epi8(text, shift);
        const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + written),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), halves));
    }
    return i;
}
#endif

Error badBase64(qsizetype position, const char* what) {
    return Error(QStringLiteral("Invalid Base64 text: %1 at position %2").arg(QLatin1String(what)).arg(position));
}

} // namespace

qsizetype Base64Decoder::decode(const unsigned char* p, qsizetype n, unsigned char* o) {
    qsizetype written = 0;
    qsizetype i = 0;
    quint32 acc = m_acc;
    int count = m_count;
    while (i < n && !m_padding) {
        // Whole groups of four alphabet characters, the usual case, without a test per character.
        if (count == 0) {
#if defined(__x86_64__)
            if (cpu::hasAvx2()) {
                const qsizetype read = decodeWideBlocks(p + i, n - i, o + written);
                i += read;
                written += read / 4 * 3;
            }
            if (cpu::hasSsse3()) { // also what the wide blocks leave
                const qsizetype read = decodeBlocks(p + i, n - i, o + written);
                i += read;
                written += read / 4 * 3;
            }
#endif
            for (; i + 4 <= n; i += 4, written += 3) {
                const quint32 group =
                    Shifted[0][p[i]] | Shifted[1][p[i + 1]] | Shifted[2][p[i + 2]] | Shifted[3][p[i + 3]];
                if (group & BadBits)
                    break;
                o[written] = static_cast<unsigned char>(group >> 16);
                o[written + 1] = static_cast<unsigned char>(group >> 8);
                o[written + 2] = static_cast<unsigned char>(group);
            }
            if (i >= n)
                break;
        }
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
            if (p[i] != '=')
                throw badBase64(m_position + i, "character outside the alphabet");
            m_padding = true;
            break;
        }
        ++i;
    }
    m_acc = acc;
    m_count = count;
    // Padding: only "=" (and line breaks) may follow, completing the last group of four.
    for (; m_padding && i < n; ++i) {
        if (p[i] == '=')
            ++m_pads;
        else if (Table[p[i]] != Skip)
            throw badBase64(m_position + i, "data after the padding");
    }
    m_position += n;
    return written;
}

void Base64Decoder::feed(QByteArrayView text, QByteArray& out) {
    const qsizetype base = out.size();
    out.resize(base + text.size() / 4 * 3 + 3);
    const qsizetype written = decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     reinterpret_cast<unsigned char*>(out.data()) + base);
    out.resize(base + written);
}

qsizetype Base64Decoder::decodeInPlace(char* text, qsizetype length) {
    // Each group of four characters gives at most three bytes, written behind the characters already read; the last
    // group's one or two bytes land behind those.
    auto* p = reinterpret_cast<unsigned char*>(text);
    qsizetype written = decode(p, length, p);
    QByteArray last;
    finish(last);
    std::copy(last.begin(), last.end(), text + written);
    return written + last.size();
}

void Base64Decoder::finish(QByteArray& out) {
    if (m_padding && (m_count < 2 || m_count + m_pads != 4))
        throw badBase64(m_position, "wrong padding");
    if (m_count == 1)
        throw badBase64(m_position, "truncated text");
    if (m_count == 2) {
        out.append(char(m_acc >> 4));
    } else if (m_count == 3) {
        out.append(char(m_acc >> 10));
        out.append(char(m_acc >> 2));
    }
    m_acc = 0;
    m_count = 0;
}

QByteArray DecodeBase64(QByteArrayView text) {
    Base64Decoder decoder;
    QByteArray out;
    decoder.feed(text, out);
    decoder.finish(out);
    return out;
}

qint64 DecodeBase64ToDevice(QByteArrayView text, QIODevice& device) {
    constexpr qsizetype Chunk = 64 * 1024; // a multiple of four: whole groups per chunk in the usual case
    Base64Decoder decoder;
    QByteArray bytes;
    qint64 total = 0;
    const auto write = [&] {
        if (device.write(bytes) != bytes.size())
            throw Error(QStringLiteral("Cannot write the decoded bytes: %1").arg(device.errorString()));
        total += bytes.size();
        bytes.resize(0);
    };
    for (qsizetype at = 0; at < text.size(); at += Chunk) {
        decoder.feed(text.sliced(at, std::min(Chunk, text.size() - at)), bytes);
        write();
    }
    decoder.finish(bytes);
    write();
    return total;
}

QByteArray DecodeBase64ToStream(const QByteArray& text) {
    return DecodeBase64(text);
}

QByteArray DecodeBase64ToStream(QByteArray&& text) {
    QByteArray bytes = std::move(text);
    bytes.truncate(DecodeBase64InPlace(bytes.data(), bytes.size()));
    return bytes;
}

qsizetype DecodeBase64InPlace(char* text, qsizetype length) {
    Base64Decoder decoder;
    return decoder.decodeInPlace(text, length);
}

QByteArray DecodeBase64ToStream(const QString& text) {
    // Base64 is ASCII; anything else is caught by the decoder as a character outside the alphabet.
    return DecodeBase64ToStream(text.toLatin1());
}

QByteArray EncodeBase64(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64();
}

} // namespace qrx
