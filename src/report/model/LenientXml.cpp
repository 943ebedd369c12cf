#include "report/model/LenientXml.h"

#include "report/ReportLimits.h"

#include <QStringDecoder>

namespace qrx::report {

const QString* XmlElement::attribute(QStringView attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName)
            return &value;
    }
    return nullptr;
}

namespace {

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return !decoder.hasError();
}

// Resolves character and the five predefined entity references; an unknown one is kept as written.
QString resolveEntities(const QString& text) {
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // Looked for only as far as the longest reference, so that many "&" without ";" stay linear.
        qsizetype semi = -1;
        for (qsizetype k = i + 1; k < text.size() && k - i <= 12 && semi < 0; ++k) {
            if (text[k] == u';')
                semi = k;
        }
        if (semi < 0) {
            out += c;
            ++i;
            continue;
        }
        const QStringView ref = QStringView(text).mid(i + 1, semi - i - 1);
        bool ok = false;
        char32_t code = 0;
        if (ref.startsWith(u"#x") || ref.startsWith(u"#X")) {
            code = ref.mid(2).toUInt(&ok, 16);
        } else if (ref.startsWith(u'#')) {
            code = ref.mid(1).toUInt(&ok, 10);
        } else if (ref == u"lt") {
            code = '<', ok = true;
        } else if (ref == u"gt") {
            code = '>', ok = true;
        } else if (ref == u"amp") {
            code = '&', ok = true;
        } else if (ref == u"quot") {
            code = '"', ok = true;
        } else if (ref == u"apos") {
            code = '\'', ok = true;
        }
        if (!ok || code > 0x10FFFF) {
            out += c;
            ++i;
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        i = semi + 1;
    }
    return out;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || (static_cast<unsigned char>(c) >= 0x80);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Parser {
public:
    Parser(const QByteArray& data, XmlDocument& doc) : m_data(data), m_doc(doc) {}

    void run() {
        m_doc.legacyCodec = isValidUtf8(m_data) ? QString() : guessLegacyCodec(m_data);
        skipBom();
        while (m_pos < m_data.size() && m_doc.error.isEmpty()) {
            if (m_data[m_pos] != '<') {
                skipText();
                continue;
            }
            if (startsWith("<?"))
                skipPast("?>", "unterminated processing instruction");
            else if (startsWith("<!--"))
                skipPast("-->", "unterminated comment");
            else if (startsWith("<![CDATA["))
                skipPast("]]>", "unterminated CDATA section");
            else if (startsWith("<!"))
                skipPast(">", "unterminated declaration");
            else if (startsWith("</"))
                endTag();
            else
                startTag();
        }
        if (m_doc.error.isEmpty() && !m_stack.empty())
            fail(m_pos, QStringLiteral("end of file inside element <%1>").arg(m_stack.back().name));
        if (m_doc.error.isEmpty() && !m_haveRoot)
            fail(m_pos, QStringLiteral("no root element"));
        while (!m_stack.empty())
            closeTop();
    }

private:
    bool startsWith(const char* s) const {
        const qsizetype n = qsizetype(qstrlen(s));
        return m_data.size() - m_pos >= n && std::memcmp(m_data.constData() + m_pos, s, size_t(n)) == 0;
    }

    void skipBom() {
        if (startsWith("\xEF\xBB\xBF"))
            m_pos += 3;
    }

    void skipText() {
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() && m_data[m_pos] != '<')
            ++m_pos;
        if (m_stack.empty() && m_haveRoot) {
            for (qsizetype i = start; i < m_pos; ++i) {
                if (!isSpace(m_data[i])) {
                    fail(i, QStringLiteral("text after the root element"));
                    return;
                }
            }
        }
    }

    void skipPast(const char* terminator, const char* message) {
        const qsizetype at = m_data.indexOf(terminator, m_pos);
        if (at < 0) {
            fail(m_pos, QString::fromLatin1(message));
            m_pos = m_data.size();
            return;
        }
        m_pos = at + qsizetype(qstrlen(terminator));
    }

    QString readName() {
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() && isNameChar(m_data[m_pos]))
            ++m_pos;
        return QString::fromUtf8(m_data.constData() + start, m_pos - start);
    }

    void skipSpaces() {
        while (m_pos < m_data.size() && isSpace(m_data[m_pos]))
            ++m_pos;
    }

    void startTag() {
        const qsizetype tagStart = m_pos;
        ++m_pos;
        XmlElement element;
        element.name = readName();
        positionOf(tagStart, element.line, element.column);
        if (element.name.isEmpty()) {
            fail(tagStart, QStringLiteral("invalid start tag"));
            return;
        }
        if (m_stack.empty() && m_haveRoot) {
            fail(tagStart, QStringLiteral("second root element <%1>").arg(element.name));
            return;
        }
        if (qsizetype(m_stack.size()) >= limits::MaxTemplateNesting) {
            failPastBound(tagStart,
                          QStringLiteral("elements nested deeper than %1 levels").arg(limits::MaxTemplateNesting));
            return;
        }
        if (!countNode(tagStart))
            return;
        for (;;) {
            skipSpaces();
            if (m_pos >= m_data.size()) {
                fail(tagStart, QStringLiteral("unterminated start tag <%1>").arg(element.name));
                return;
            }
            const char c = m_data[m_pos];
            if (c == '/' || c == '>') {
                const bool empty = c == '/';
                if (empty && (m_pos + 1 >= m_data.size() || m_data[m_pos + 1] != '>')) {
                    fail(m_pos, QStringLiteral("expected \"/>\""));
                    return;
                }
                m_pos += empty ? 2 : 1;
                m_haveRoot = true;
                m_stack.push_back(std::move(element));
                if (empty)
                    closeTop();
                return;
            }
            const qsizetype attrStart = m_pos;
            const QString key = readName();
            if (key.isEmpty()) {
                fail(attrStart, QStringLiteral("unexpected character in tag <%1>").arg(element.name));
                return;
            }
            skipSpaces();
            if (m_pos >= m_data.size() || m_data[m_pos] != '=') {
                fail(m_pos, QStringLiteral("expected \"=\" after attribute %1").arg(key));
                return;
            }
            ++m_pos;
            skipSpaces();
            if (m_pos >= m_data.size() || (m_data[m_pos] != '"' && m_data[m_pos] != '\'')) {
                fail(m_pos, QStringLiteral("expected a quoted value for attribute %1").arg(key));
                return;
            }
            const char quote = m_data[m_pos];
            const qsizetype valueStart = ++m_pos;
            const qsizetype valueEnd = m_data.indexOf(quote, valueStart);
            if (valueEnd < 0) {
                fail(attrStart, QStringLiteral("unterminated value of attribute %1").arg(key));
                return;
            }
            if (m_nextLt < valueStart) { // remembered, so that many attributes before the next "<" stay linear
                m_nextLt = m_data.indexOf('<', valueStart);
                if (m_nextLt < 0)
                    m_nextLt = m_data.size();
            }
            if (m_nextLt < valueEnd) {
                fail(m_nextLt, QStringLiteral("\"<\" inside the value of attribute %1").arg(key));
                return;
            }
            if (!countNode(attrStart))
                return;
            m_pos = valueEnd + 1;
            QByteArray raw = m_data.mid(valueStart, valueEnd - valueStart);
            // Attribute-value normalisation: literal white space becomes a space; escaped CR/LF survive.
            for (char& ch : raw) {
                if (ch == '\t' || ch == '\r' || ch == '\n')
                    ch = ' ';
            }
            bool legacy = false;
            QString value = resolveEntities(decodeTemplateText(raw, m_doc.legacyCodec, &legacy));
            if (legacy)
                ++m_doc.legacyDecodedValues;
            element.attributes.emplace_back(key, std::move(value));
        }
    }

    void endTag() {
        const qsizetype tagStart = m_pos;
        m_pos += 2;
        const QString name = readName();
        skipSpaces();
        if (m_pos >= m_data.size() || m_data[m_pos] != '>') {
            fail(tagStart, QStringLiteral("unterminated end tag </%1>").arg(name));
            return;
        }
        ++m_pos;
        if (m_stack.empty() || m_stack.back().name != name) {
            fail(tagStart, m_stack.empty()
                               ? QStringLiteral("end tag </%1> without a start tag").arg(name)
                               : QStringLiteral("end tag </%1> does not match <%2>").arg(name, m_stack.back().name));
            return;
        }
        closeTop();
    }

    void closeTop() {
        XmlElement done = std::move(m_stack.back());
        m_stack.pop_back();
        if (m_stack.empty())
            m_doc.root = std::move(done);
        else
            m_stack.back().children.push_back(std::move(done));
    }

    void positionOf(qsizetype offset, int& line, int& column) const {
        // Counted on from the last position asked for: elements come in file order, so the file is walked once
        // however long its lines are.
        if (offset < m_posOffset) {
            m_posOffset = 0;
            m_posLine = 1;
            m_posColumn = 1;
        }
        for (qsizetype i = m_posOffset; i < offset && i < m_data.size(); ++i) {
            const char c = m_data[i];
            if (c == '\n') {
                ++m_posLine;
                m_posColumn = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++m_posColumn;
            }
        }
        m_posOffset = offset;
        line = m_posLine;
        column = m_posColumn;
    }

    // Elements and attributes read so far, against the bound on what one template may hold.
    bool countNode(qsizetype offset) {
        if (++m_nodes <= limits::MaxTemplateNodes)
            return true;
        failPastBound(offset, QStringLiteral("more than %1 elements and attributes").arg(limits::MaxTemplateNodes));
        return false;
    }

    void failPastBound(qsizetype offset, const QString& message) {
        fail(offset, message);
        m_doc.pastBound = true;
    }

    void fail(qsizetype offset, const QString& message) {
        if (!m_doc.error.isEmpty())
            return;
        m_doc.error = message;
        positionOf(offset, m_doc.errorLine, m_doc.errorColumn);
        m_pos = m_data.size();
    }

    const QByteArray& m_data;
    XmlDocument& m_doc;
    qsizetype m_pos = 0;
    bool m_haveRoot = false;
    std::vector<XmlElement> m_stack;
    qsizetype m_nextLt = -1; // the first "<" at or after the last attribute value
    qsizetype m_nodes = 0;
    mutable qsizetype m_posOffset = 0;
    mutable int m_posLine = 1;
    mutable int m_posColumn = 1;
};

} // namespace

QString decodeTemplateText(const QByteArray& bytes, const QString& legacyCodec, bool* usedLegacy) {
    if (usedLegacy)
        *usedLegacy = false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    const QByteArray codecName = legacyCodec.isEmpty() ? QByteArray("GB18030") : legacyCodec.toLatin1();
    QStringDecoder legacy(codecName.constData());
    if (!legacy.isValid())
        return text;
    if (usedLegacy)
        *usedLegacy = true;
    return legacy(bytes);
}

QString guessLegacyCodec(const QByteArray& data) {
    // The valid UTF-8 text of the same file (memo texts) shows which language the designer wrote in.
    const QString text = QString::fromUtf8(data);
    int cjk = 0, cyrillic = 0, latin = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x4E00 && u <= 0x9FFF)
            ++cjk;
        else if (u >= 0x0400 && u <= 0x04FF)
            ++cyrillic;
        else if (u >= 0x00C0 && u <= 0x017F)
            ++latin;
    }
    if (cjk == 0 && data.contains("Charset=\"134\""))
        ++cjk;
    if (cjk >= cyrillic && cjk >= latin && cjk > 0)
        return QStringLiteral("GB18030");
    if (cyrillic >= latin && cyrillic > 0)
        return QStringLiteral("windows-1251");
    if (latin > 0)
        return QStringLiteral("windows-1252");
    return QStringLiteral("GB18030");
}

XmlDocument parseLenientXml(const QByteArray& data) {
    XmlDocument doc;
    Parser(data, doc).run();
    return doc;
}

} // namespace qrx::report
