#include "platform/MemTableColumn.h"

#include "platform/CpuFeatures.h"
#include "platform/Currency.h"

#include <QDateTime>

#include <bit>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qrx {

namespace {

template <class T> int threeWay(T x, T y) {
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The comparison of two values of a field held as QVariants, for cells that are not both unboxed.
int compareVariants(const QVariant& a, const QVariant& b, FieldType type, bool noCase) {
    if (noCase)
        return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    switch (type) {
    case FieldType::Integer:
    case FieldType::Boolean: {
        // UInt64 values above the signed range are held unsigned.
        auto wide = [](const QVariant& v) {
            return v.typeId() == QMetaType::ULongLong ? __int128(v.toULongLong()) : __int128(v.toLongLong());
        };
        return threeWay(wide(a), wide(b));
    }
    case FieldType::Currency:
        if (Currency::holds(a) && Currency::holds(b))
            return threeWay(a.value<Currency>(), b.value<Currency>());
        [[fallthrough]];
    case FieldType::Float:
    case FieldType::Bcd:
        return threeWay(a.toDouble(), b.toDouble());
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        const QPartialOrdering order = QVariant::compare(a, b);
        return order == QPartialOrdering::Less ? -1 : (order == QPartialOrdering::Greater ? 1 : 0);
    }
    case FieldType::Blob:
        return threeWay(a.toByteArray(), b.toByteArray());
    default:
        return QString::compare(a.toString(), b.toString());
    }
}

#if defined(__x86_64__)
// Five three-byte sequences (the sixteen bytes at s hold fifteen of them and one more) into five UTF-16 units at
// out, when they are well formed; false otherwise. Stores eight units: the three past the five are written again.
__attribute__((target("ssse3"))) bool fiveThreeByteSequences(const unsigned char* s, char16_t* out) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i marks = _mm_setr_epi8(-16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, -16, -64, -64, 0);
    const __m128i shape = _mm_setr_epi8(-32, -128, -128, -32, -128, -128, -32, -128, -128, -32, -128, -128, -32, -128,
                                        -128, 0); // lead 1110xxxx, then 10xxxxxx twice
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(text, marks), shape)) != 0xFFFF)
        return false;
    const __m128i lead =
        _mm_shuffle_epi8(text, _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1));
    const __m128i middle =
        _mm_shuffle_epi8(text, _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1));
    const __m128i last =
        _mm_shuffle_epi8(text, _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1));
    const __m128i units = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, _mm_set1_epi16(0x0F)), 12),
                                                    _mm_slli_epi16(_mm_and_si128(middle, _mm_set1_epi16(0x3F)), 6)),
                                       _mm_and_si128(last, _mm_set1_epi16(0x3F)));
    // Overlong (below U+0800) or a surrogate, in the five units that count.
    const __m128i top = _mm_and_si128(units, _mm_set1_epi16(short(0xF800)));
    const __m128i bad =
        _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()), _mm_cmpeq_epi16(top, _mm_set1_epi16(short(0xD800))));
    if ((_mm_movemask_epi8(bad) & 0x3FF) != 0)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
    return true;
}
#endif

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Well-formed UTF-8 into UTF-16 at out (room for n units), ASCII sixteen or eight bytes at a time. Returns the units
// written, or -1 at the first byte that is not well-formed (then Qt's decoder takes the text, with its replacements).
qsizetype utf8ToUtf16(const unsigned char* s, qsizetype n, char16_t* out) {
    // A short ASCII text (codes, numbers): two words that overlap cover it.
    if (n >= 8 && n <= 16) {
        quint64 head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + n - 8, 8);
        if (((head | tail) & 0x8080808080808080u) == 0) {
            for (int k = 0; k < 8; ++k) {
                out[k] = s[k];
                out[n - 8 + k] = s[n - 8 + k];
            }
            return n;
        }
    }
    char16_t* o = out;
    qsizetype i = 0;
    while (i < n) {
#if defined(__x86_64__)
        if (i + 16 <= n) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(bytes) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
                o += 16;
                i += 16;
                continue;
            }
        }
#endif
        if (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080u) == 0) {
                for (int k = 0; k < 8; ++k)
                    o[k] = s[i + k];
                o += 8;
                i += 8;
                continue;
            }
        }
        const unsigned c = s[i];
        if (c < 0x80) {
            // A short ASCII run (digits, a tail) in a loop of its own; a long one goes back to the blocks.
            do
                *o++ = char16_t(s[i++]);
            while (i < n && s[i] < 0x80 && i + 16 > n);
        } else if (c >= 0xC2 && c < 0xE0) {
            if (i + 1 >= n || !isContinuation(s[i + 1]))
                return -1;
            *o++ = char16_t((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0) {
            // Chinese text is runs of three-byte sequences: read them in a loop of their own.
            do {
#if defined(__x86_64__)
                // Where sixteen bytes are left, five at a time (their eight-unit store stays within the room).
                if (i + 16 <= n && cpu::hasSsse3() && fiveThreeByteSequences(s + i, o)) {
                    o += 5;
                    i += 15;
                    continue;
                }
#endif
                if (i + 2 >= n)
                    return -1;
                // A continuation byte less its marker bits is at most 0x3F; one test for both.
                const unsigned b1 = s[i + 1] ^ 0x80u, b2 = s[i + 2] ^ 0x80u;
                if ((b1 | b2) > 0x3F)
                    return -1;
                const unsigned cp = (s[i] & 0x0Fu) << 12 | b1 << 6 | b2;
                if (cp < 0x800 || cp - 0xD800 < 0x800) // overlong, or a surrogate
                    return -1;
                *o++ = char16_t(cp);
                i += 3;
            } while (i < n && (s[i] & 0xF0) == 0xE0);
        } else if (c >= 0xF0 && c < 0xF5) {
            if (i + 3 >= n || !isContinuation(s[i + 1]) || !isContinuation(s[i + 2]) || !isContinuation(s[i + 3]))
                return -1;
            const unsigned cp =
                (c & 0x07) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return -1;
            *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += 4;
        } else {
            return -1;
        }
    }
    return o - out;
}

bool isText(FieldType type) {
    return type == FieldType::String || type == FieldType::Memo || type == FieldType::Bcd;
}

} // namespace

TableColumn::TextBlocks::TextBlocks(const TextBlocks& other) : m_used(other.m_used) {
    for (const auto& block : other.m_blocks) {
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(BlockChars)));
        std::memcpy(m_blocks.back().get(), block.get(), size_t(BlockChars) * sizeof(char16_t));
    }
}

TableColumn::TextBlocks& TableColumn::TextBlocks::operator=(const TextBlocks& other) {
    if (this != &other)
        *this = TextBlocks(other);
    return *this;
}

void TableColumn::addTags(Tag tag) {
    m_tags.reserve(m_cells.capacity());
    m_tags.assign(m_cells.size(), Tag::Native);
    m_tags.push_back(tag);
}

void TableColumn::TextBlocks::addBlock() {
    m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(BlockChars)));
    m_used = 0;
}

QStringView TableColumn::TextBlocks::view(qint64 cell) const {
    const qint64 position = cell >> LengthBits;
    const qsizetype length = qsizetype(cell & ((qint64(1) << LengthBits) - 1));
    return {m_blocks[size_t(position / BlockChars)].get() + position % BlockChars, length};
}

void TableColumn::TextBlocks::clear() {
    m_blocks.clear();
    m_used = BlockChars;
}

void TableColumn::clear() {
    m_tags.clear();
    m_cells.clear();
    m_offsets.clear();
    m_boxed.clear();
    m_text.clear();
}

bool TableColumn::isNative(const QVariant& v) const {
    switch (m_type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Bcd:
        // A null text stays boxed: it differs from an empty one.
        if (v.typeId() != QMetaType::QString)
            return false;
        return !static_cast<const QString*>(v.constData())->isNull() &&
               static_cast<const QString*>(v.constData())->size() <= MaxText;
    case FieldType::Integer:
        return v.typeId() == QMetaType::LongLong;
    case FieldType::Float:
        return v.typeId() == QMetaType::Double;
    case FieldType::Currency:
        return Currency::holds(v);
    case FieldType::Boolean:
        return v.typeId() == QMetaType::Bool;
    case FieldType::Date:
        return v.typeId() == QMetaType::QDate && v.toDate().isValid();
    case FieldType::Time:
        return v.typeId() == QMetaType::QTime && v.toTime().isValid();
    case FieldType::DateTime: {
        if (v.typeId() != QMetaType::QDateTime)
            return false;
        const QDateTime dt = v.toDateTime();
        return dt.isValid() && (dt.timeSpec() == Qt::UTC || dt.timeSpec() == Qt::OffsetFromUTC);
    }
    case FieldType::Blob:
        break;
    }
    return false;
}

void TableColumn::appendNative(const QVariant& v) {
    switch (m_type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Bcd: {
        const QString s = v.toString();
        char16_t* out = m_text.room(s.size());
        std::copy(s.utf16(), s.utf16() + s.size(), out);
        appendCell(Tag::Native, m_text.commit(s.size()) << LengthBits | s.size());
        break;
    }
    case FieldType::Integer:
        appendInteger(v.toLongLong());
        break;
    case FieldType::Float:
        appendFloat(v.toDouble());
        break;
    case FieldType::Currency:
        appendCurrency(v.value<Currency>());
        break;
    case FieldType::Boolean:
        appendBoolean(v.toBool());
        break;
    case FieldType::Date:
        appendDate(v.toDate());
        break;
    case FieldType::Time:
        appendTime(v.toTime());
        break;
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        appendDateTime(dt.toMSecsSinceEpoch(), dt.offsetFromUtc());
        break;
    }
    case FieldType::Blob:
        break;
    }
}

void TableColumn::append(const QVariant& value) {
    if (!value.isValid()) {
        appendNull();
    } else if (isNative(value)) {
        appendNative(value);
    } else {
        appendCell(Tag::Boxed, qint64(m_boxed.size()));
        m_boxed.push_back(value);
    }
}

void TableColumn::set(qsizetype slot, const QVariant& value) {
    // The new value goes to the end and its cell moves into the slot; what it replaces is left unused.
    append(value);
    const size_t from = m_cells.size() - 1, to = size_t(slot);
    if (!m_tags.empty())
        m_tags[to] = m_tags[from];
    m_cells[to] = m_cells[from];
    if (m_type == FieldType::DateTime)
        m_offsets[to] = m_offsets[from];
    removeLast();
}

QVariant TableColumn::at(qsizetype slot) const {
    const size_t i = size_t(slot);
    switch (tag(i)) {
    case Tag::Null:
        return {};
    case Tag::Boxed:
        return m_boxed[size_t(m_cells[i])];
    case Tag::Native:
        break;
    }
    const qint64 cell = m_cells[i];
    switch (m_type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Bcd:
        return text(slot).toString();
    case FieldType::Integer:
        return cell;
    case FieldType::Float:
        return std::bit_cast<double>(cell);
    case FieldType::Currency:
        return Currency::fromUnits(cell).toVariant();
    case FieldType::Boolean:
        return cell != 0;
    case FieldType::Date:
        return QDate::fromJulianDay(cell);
    case FieldType::Time:
        return QTime::fromMSecsSinceStartOfDay(int(cell));
    case FieldType::DateTime:
        return QDateTime::fromMSecsSinceEpoch(cell, Qt::OffsetFromUTC, m_offsets[i]);
    case FieldType::Blob:
        break;
    }
    return {};
}

void TableColumn::appendCurrency(Currency value) {
    appendCell(Tag::Native, value.units());
}

void TableColumn::appendText(QByteArrayView utf8, QStringDecoder& decoder) {
    const qsizetype n = utf8.size();
    if (n <= MaxText) { // a UTF-8 text has at least as many bytes as UTF-16 units
        char16_t* out = m_text.room(n);
        const qsizetype length = utf8ToUtf16(reinterpret_cast<const unsigned char*>(utf8.data()), n, out);
        if (length >= 0) {
            appendCell(Tag::Native, m_text.commit(length) << LengthBits | length);
            return;
        }
    }
    const qsizetype room = decoder.requiredSpace(n);
    if (room > MaxText) {
        append(QString::fromUtf8(utf8));
        return;
    }
    char16_t* out = m_text.room(room);
    const qsizetype length =
        decoder.appendToBuffer(reinterpret_cast<QChar*>(out), utf8) - reinterpret_cast<QChar*>(out);
    appendCell(Tag::Native, m_text.commit(length) << LengthBits | length);
}

void TableColumn::removeLast() {
    if (!m_tags.empty())
        m_tags.pop_back();
    m_cells.pop_back();
    if (m_type == FieldType::DateTime)
        m_offsets.pop_back();
}

void TableColumn::reserve(qsizetype slots) {
    if (!m_tags.empty())
        m_tags.reserve(size_t(slots));
    m_cells.reserve(size_t(slots));
    if (m_type == FieldType::DateTime)
        m_offsets.reserve(size_t(slots));
}

// A boxed value may also read as null (a null pointer).
bool TableColumn::isNullAt(qsizetype slot) const {
    const Tag t = tag(size_t(slot));
    return t == Tag::Null || (t == Tag::Boxed && m_boxed[size_t(m_cells[size_t(slot)])].isNull());
}

int TableColumn::compare(qsizetype a, qsizetype b, bool noCase) const {
    const bool an = isNullAt(a), bn = isNullAt(b);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const Tag ta = tag(size_t(a)), tb = tag(size_t(b));
    if (ta == Tag::Native && tb == Tag::Native) {
        const qint64 x = m_cells[size_t(a)], y = m_cells[size_t(b)];
        if (isText(m_type) && (m_type != FieldType::Bcd || noCase))
            return text(a).compare(text(b), noCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
        if (!noCase) {
            switch (m_type) {
            case FieldType::Integer:
            case FieldType::Boolean:
            case FieldType::Currency:
            case FieldType::Date:
            case FieldType::Time:
            case FieldType::DateTime: // the instant
                return threeWay(x, y);
            case FieldType::Float:
                return threeWay(std::bit_cast<double>(x), std::bit_cast<double>(y));
            default:
                break;
            }
        }
    }
    return compareVariants(at(a), at(b), m_type, noCase);
}

} // namespace qrx
