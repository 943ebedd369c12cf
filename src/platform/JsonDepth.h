#pragma once

// Parsing JSON into a document with RapidJSON's fast recursive parser while refusing nesting deeper than a limit,
// so that hostile input cannot exhaust the thread's stack (the iterative parser is safe too, but slower).

#include <QByteArrayView>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace qrx::json {

// The length of the JSON whitespace at the start of a text.
inline qsizetype leadingWhitespace(QByteArrayView text) {
    qsizetype n = 0;
    while (n < text.size() && (text[n] == ' ' || text[n] == '\n' || text[n] == '\r' || text[n] == '\t'))
        ++n;
    return n;
}

struct ParseOutcome {
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    size_t offset = 0;
    bool tooDeep = false;
    bool ok() const { return code == rapidjson::kParseErrorNone; }
    const char* message() const { return tooDeep ? "nesting too deep" : rapidjson::GetParseError_En(code); }
};

// Forwards the parser's events to the document, counting the depth.
class DepthLimitedHandler {
public:
    using Ch = char;
    DepthLimitedHandler(rapidjson::Document& document, int maxDepth) : m_doc(document), m_maxDepth(maxDepth) {}
    bool Null() { return m_doc.Null(); }
    bool Bool(bool b) { return m_doc.Bool(b); }
    bool Int(int i) { return m_doc.Int(i); }
    bool Uint(unsigned i) { return m_doc.Uint(i); }
    bool Int64(int64_t i) { return m_doc.Int64(i); }
    bool Uint64(uint64_t i) { return m_doc.Uint64(i); }
    bool Double(double d) { return m_doc.Double(d); }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) { return m_doc.RawNumber(s, n, copy); }
    bool String(const Ch* s, rapidjson::SizeType n, bool copy) { return m_doc.String(s, n, copy); }
    bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return m_doc.Key(s, n, copy); }
    bool StartObject() { return enter() && m_doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --m_depth;
        return m_doc.EndObject(n);
    }
    bool StartArray() { return enter() && m_doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --m_depth;
        return m_doc.EndArray(n);
    }
    bool tooDeep() const { return m_tooDeep; }

private:
    bool enter() {
        if (++m_depth > m_maxDepth)
            m_tooDeep = true;
        return !m_tooDeep;
    }
    rapidjson::Document& m_doc;
    int m_maxDepth;
    int m_depth = 0;
    bool m_tooDeep = false;
};

// Parses the stream into the document (which stays null on failure).
template <unsigned Flags, typename Stream>
ParseOutcome parseDocument(rapidjson::Document& document, Stream& stream, int maxDepth = 256) {
    ParseOutcome outcome;
    auto generate = [&](rapidjson::Document& target) {
        DepthLimitedHandler handler(target, maxDepth);
        rapidjson::Reader reader;
        const rapidjson::ParseResult result = reader.Parse<Flags>(stream, handler);
        outcome.code = result.Code();
        outcome.offset = result.Offset();
        outcome.tooDeep = handler.tooDeep();
        return !result.IsError();
    };
    document.Populate(generate);
    return outcome;
}

} // namespace qrx::json
