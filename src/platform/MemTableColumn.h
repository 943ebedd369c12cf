#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringDecoder>
#include <QTime>
#include <QVariant>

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
    qsizetype size() const { return qsizetype(m_tags.size()); }
    void clear();

    void append(const QVariant& value);
    void set(qsizetype slot, const QVariant& value);
    QVariant at(qsizetype slot) const;
    bool isNull(qsizetype slot) const { return m_tags[size_t(slot)] == Tag::Null; }

    // For loaders: one cell each, of the column's own type (any other value goes through append).
    void appendNull();
    void appendInteger(qint64 value);
    void appendFloat(double value);
    void appendBoolean(bool value);
    void appendCurrency(Currency value);
    void appendDate(QDate value);
    void appendTime(QTime value);
    void appendDateTime(qint64 msecsSinceEpoch, int offsetSeconds); // the wall clock at that offset from UTC
    void appendText(QByteArrayView utf8, QStringDecoder& decoder);  // a stateless UTF-8 decoder
    void appendCopy(qsizetype slot);                                // the same value again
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
        char16_t* room(qsizetype chars); // at least `chars` free in the last block
        qint64 commit(qsizetype chars);  // the position of the text just written at room()
        QStringView view(qint64 cell) const;
        void clear();

    private:
        std::vector<std::unique_ptr<char16_t[]>> m_blocks;
        qsizetype m_used = BlockChars;
    };
    static constexpr qsizetype MaxText = 4096;
    static constexpr int LengthBits = 16;

    bool isNative(const QVariant& value) const;
    bool isNullAt(qsizetype slot) const;
    void appendNative(const QVariant& value);
    void appendCell(Tag tag, qint64 cell);
    QStringView text(qsizetype slot) const { return m_text.view(m_cells[size_t(slot)]); }

    FieldType m_type;
    std::vector<Tag> m_tags;
    std::vector<qint64> m_cells;   // the native value, or the index in m_boxed
    std::vector<qint32> m_offsets; // date-times only: the offset from UTC in seconds
    std::vector<QVariant> m_boxed;
    TextBlocks m_text;
};

} // namespace qrx
