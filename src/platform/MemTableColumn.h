#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringDecoder>
#include <QTime>
#include <QVariant>

#include <bit>
#include <memory>
#include <vector>

namespace qrx {

class Currency;

// Column types a memory table can hold (the data-access library's types, folded to what the program needs).
enum class FieldType {
    String,   // AnsiString, WideString, GUID, intervals
    Memo,     // Memo, WideMemo, XML
    Integer,  // SByte .. UInt64, AutoInc
    Float,    // Single, Double, Extended
    Currency, // Currency
    Bcd,      // BCD, FmtBCD: the exact text is kept as a string value
    Boolean,
    Date,
    Time,
    DateTime, // DateTime, DateTimeStamp
    Blob,     // Blob, ByteString, HBlob, graphics
};

// The cells of one column of a memory table, addressed by slot. A value of the column's own type is kept unboxed
// (numbers, dates and times as integers, short texts as UTF-16 in shared blocks), so that a large table costs no
// allocation per value; any other value is kept as the QVariant it was given. Reading gives back an equal QVariant
// of the same type; an invalid QVariant is NULL.
class TableColumn {
public:
    explicit TableColumn(FieldType type = FieldType::String) : m_type(type) {}

    FieldType type() const { return m_type; }
    qsizetype size() const { return qsizetype(m_cells.size()); }
    void clear();

    void append(const QVariant& value);
    void set(qsizetype slot, const QVariant& value);
    QVariant at(qsizetype slot) const;
    bool isNull(qsizetype slot) const { return tag(size_t(slot)) == Tag::Null; }

    // For loaders: one cell each, of the column's own type (any other value goes through append). Inline: a large
    // table is loaded a cell at a time.
    void appendNull() { appendCell(Tag::Null, 0); }
    void appendInteger(qint64 value) { appendCell(Tag::Native, value); }
    void appendFloat(double value) { appendCell(Tag::Native, std::bit_cast<qint64>(value)); }
    void appendBoolean(bool value) { appendCell(Tag::Native, value ? 1 : 0); }
    void appendCurrency(Currency value);
    void appendDate(QDate value) { appendCell(Tag::Native, value.toJulianDay()); }
    void appendTime(QTime value) { appendCell(Tag::Native, value.msecsSinceStartOfDay()); }
    void appendDateTime(qint64 msecsSinceEpoch, int offsetSeconds) { // the wall clock at that offset from UTC
        appendCell(Tag::Native, msecsSinceEpoch);
        m_offsets.back() = offsetSeconds;
    }
    void appendText(QByteArrayView utf8, QStringDecoder& decoder); // a stateless UTF-8 decoder
    void appendCopy(qsizetype slot) {                              // the same value again
        const size_t i = size_t(slot);
        appendCell(tag(i), m_cells[i]);
        if (m_type == FieldType::DateTime)
            m_offsets.back() = m_offsets[i];
    }
    void removeLast();
    void reserve(qsizetype slots); // room for that many cells in all, so that appending them moves nothing

    // Negative, 0 or positive, nulls first; noCase compares the cells' texts without regard to case.
    int compare(qsizetype a, qsizetype b, bool noCase) const;

private:
    enum class Tag : quint8 { Null, Native, Boxed };

    // Texts of up to MaxText characters, packed one after another into blocks that never move.
    class TextBlocks {
    public:
        static constexpr qsizetype BlockChars = 32768;
        TextBlocks() = default;
        TextBlocks(const TextBlocks& other);
        TextBlocks(TextBlocks&&) noexcept = default;
        TextBlocks& operator=(const TextBlocks& other);
        TextBlocks& operator=(TextBlocks&&) noexcept = default;
        ~TextBlocks() = default;
        char16_t* room(qsizetype chars) { // at least `chars` free in the last block
            if (m_blocks.empty() || m_used + chars > BlockChars)
                addBlock();
            return m_blocks.back().get() + m_used;
        }
        qint64 commit(qsizetype chars) { // the position of the text just written at room()
            const qint64 position = qint64(m_blocks.size() - 1) * BlockChars + m_used;
            m_used += chars;
            return position;
        }
        QStringView view(qint64 cell) const;
        void clear();

    private:
        void addBlock();
        std::vector<std::unique_ptr<char16_t[]>> m_blocks;
        qsizetype m_used = BlockChars;
    };
    static constexpr qsizetype MaxText = 4096;
    static constexpr int LengthBits = 16;

    bool isNative(const QVariant& value) const;
    bool isNullAt(qsizetype slot) const;
    void appendNative(const QVariant& value);
    Tag tag(size_t slot) const { return m_tags.empty() ? Tag::Native : m_tags[slot]; }
    [[gnu::always_inline]] void appendCell(Tag tag, qint64 cell) {
        if (!m_tags.empty())
            m_tags.push_back(tag);
        else if (tag != Tag::Native)
            addTags(tag);
        m_cells.push_back(cell);
        if (m_type == FieldType::DateTime)
            m_offsets.push_back(0);
    }
    QStringView text(qsizetype slot) const { return m_text.view(m_cells[size_t(slot)]); }

    void addTags(Tag tag); // the first cell that is not native: every cell gets its tag from here on

    FieldType m_type;
    std::vector<Tag> m_tags;       // empty while every cell is native
    std::vector<qint64> m_cells;   // the native value, or the index in m_boxed
    std::vector<qint32> m_offsets; // date-times only: the offset from UTC in seconds
    std::vector<QVariant> m_boxed;
    TextBlocks m_text;
};

} // namespace qrx
