#include "report/engine/RtfText.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <vector>

namespace qrx::report {

namespace {

struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;
    int skip = 1;        // characters to skip after \uN
    bool hidden = false; // inside a destination we do not show
    bool operator==(const CharFormat& o) const {
        return bold == o.bold && italic == o.italic && underline == o.underline && halfPoints == o.halfPoints;
    }
};

class RtfConverter {
public:
    explicit RtfConverter(const QByteArray& rtf) : m_rtf(rtf) {}

    QString run() {
        std::vector<CharFormat> stack{CharFormat{}};
        qsizetype i = 0;
        int pendingSkip = 0;
        while (i < m_rtf.size()) {
            const char c = m_rtf[i];
            if (c == '{') {
                stack.push_back(stack.back());
                ++i;
                // Destinations that hold no body text.
                static const char* hiddenGroups[] = {"\\fonttbl", "\\colortbl", "\\stylesheet", "\\info",
                                                     "\\pict",    "\\*",        "\\header",     "\\footer"};
                for (const char* g : hiddenGroups) {
                    if (m_rtf.mid(i, qsizetype(qstrlen(g))) == g)
                        stack.back().hidden = true;
                }
                continue;
            }
            if (c == '}') {
                ++i;
                if (stack.size() == 2)
                    break; // the document's group ends here; what the designer stored after it (a NUL) is no text
                if (stack.size() > 1)
                    stack.pop_back();
                continue;
            }
            if (c == '\r' || c == '\n' || c == '\0') {
                ++i;
                continue;
            }
            CharFormat& fmt = stack.back();
            if (c != '\\') {
                if (pendingSkip > 0)
                    --pendingSkip;
                else
                    appendBytes(QByteArray(1, c), fmt);
                ++i;
                continue;
            }
            ++i;
            if (i >= m_rtf.size())
                break;
            const char e = m_rtf[i];
            if (e == '\\' || e == '{' || e == '}') {
                appendBytes(QByteArray(1, e), fmt);
                ++i;
                continue;
            }
            if (e == '\'') {
                const QByteArray hex = m_rtf.mid(i + 1, 2);
                i += 3;
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                appendBytes(QByteArray::fromHex(hex), fmt);
                continue;
            }
            if (e == '~') {
                appendText(QString(QChar(0xA0)), fmt);
                ++i;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(e))) {
                ++i; // other control symbols: \- \_ \* and the like
                continue;
            }
            qsizetype start = i;
            while (i < m_rtf.size() && std::isalpha(static_cast<unsigned char>(m_rtf[i])))
                ++i;
            const QByteArray word = m_rtf.mid(start, i - start);
            bool hasParam = false;
            int param = 0;
            start = i;
            if (i < m_rtf.size() && (m_rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(m_rtf[i])))) {
                ++i;
                while (i < m_rtf.size() && std::isdigit(static_cast<unsigned char>(m_rtf[i])))
                    ++i;
                param = m_rtf.mid(start, i - start).toInt();
                hasParam = true;
            }
            if (i < m_rtf.size() && m_rtf[i] == ' ')
                ++i;
            control(word, hasParam, param, fmt, pendingSkip);
        }
        flush();
        return m_html;
    }

private:
    void control(const QByteArray& word, bool hasParam, int param, CharFormat& fmt, int& pendingSkip) {
        if (word == "par" || word == "line") {
            if (!fmt.hidden) {
                flush();
                m_html += QStringLiteral("<br/>");
            }
        } else if (word == "tab") {
            appendText(QStringLiteral("\t"), fmt);
        } else if (word == "b") {
            fmt.bold = !hasParam || param != 0;
        } else if (word == "i") {
            fmt.italic = !hasParam || param != 0;
        } else if (word == "ul") {
            fmt.underline = !hasParam || param != 0;
        } else if (word == "ulnone") {
            fmt.underline = false;
        } else if (word == "plain") {
            const bool hidden = fmt.hidden;
            fmt = CharFormat{};
            fmt.hidden = hidden;
        } else if (word == "fs" && hasParam) {
            fmt.halfPoints = param;
        } else if (word == "uc" && hasParam) {
            fmt.skip = param;
        } else if (word == "u" && hasParam) {
            const char32_t code = char32_t(param < 0 ? param + 65536 : param);
            appendText(QString::fromUcs4(&code, 1), fmt);
            pendingSkip = fmt.skip;
        } else if (word == "ansicpg" && hasParam) {
            m_codePage = QByteArray("windows-") + QByteArray::number(param);
        }
    }

    void appendBytes(const QByteArray& bytes, const CharFormat& fmt) {
        if (fmt.hidden)
            return;
        if (!(fmt == m_runFormat))
            flush();
        m_runFormat = fmt;
        m_pendingBytes += bytes;
    }

    void appendText(const QString& text, const CharFormat& fmt) {
        if (fmt.hidden)
            return;
        if (!(fmt == m_runFormat))
            flush();
        m_runFormat = fmt;
        decodePending();
        m_runText += text;
    }

    void decodePending() {
        if (m_pendingBytes.isEmpty())
            return;
        QStringDecoder decoder(m_codePage.constData());
        m_runText += decoder.isValid() ? decoder(m_pendingBytes) : QString::fromLatin1(m_pendingBytes);
        m_pendingBytes.clear();
    }

    void flush() {
        decodePending();
        if (m_runText.isEmpty())
            return;
        QString style = QStringLiteral("font-size:%1pt;").arg(m_runFormat.halfPoints / 2.0);
        if (m_runFormat.bold)
            style += QStringLiteral("font-weight:bold;");
        if (m_runFormat.italic)
            style += QStringLiteral("font-style:italic;");
        if (m_runFormat.underline)
            style += QStringLiteral("text-decoration:underline;");
        m_html += QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + m_runText.toHtmlEscaped() +
                  QStringLiteral("</span>");
        m_runText.clear();
    }

    const QByteArray& m_rtf;
    QByteArray m_codePage = "windows-1252";
    CharFormat m_runFormat;
    QByteArray m_pendingBytes;
    QString m_runText;
    QString m_html;
};

// The expressions of rich text are found in the RTF source: the designer writes them as plain text, with non-ASCII
// letters as \'xx or \uN escapes.
class RtfExpressions {
public:
    RtfExpressions(const QByteArray& rtf, QByteArray open, QByteArray close)
        : m_rtf(rtf), m_open(std::move(open)), m_close(std::move(close)) {
        static const QRegularExpression codePage(QStringLiteral("\\\\ansicpg(\\d+)"));
        const QRegularExpressionMatch m = codePage.match(QString::fromLatin1(rtf.left(512)));
        if (m.hasMatch())
            m_codePage = "windows-" + m.captured(1).toLatin1();
    }

    QByteArray expand(const std::function<QString(const QString&)>& evaluate) const {
        QByteArray out;
        qsizetype at = 0;
        while (at < m_rtf.size()) {
            const qsizetype start = m_rtf.indexOf(m_open, at);
            const qsizetype end = start < 0 ? -1 : closingOf(start);
            if (end < 0) {
                out += m_rtf.mid(at);
                break;
            }
            out += m_rtf.mid(at, start - at);
            out += escaped(evaluate(plainText(m_rtf.mid(start, end - start))));
            at = end;
        }
        return out;
    }

private:
    // The end (past the closing delimiter) of the expression opened at `start`; -1 when it is not closed. Nested
    // brackets and quoted strings are skipped.
    qsizetype closingOf(qsizetype start) const {
        int depth = 0;
        bool quoted = false;
        for (qsizetype i = start; i < m_rtf.size(); ++i) {
            if (m_rtf[i] == '\'' && (i == 0 || m_rtf[i - 1] != '\\'))
                quoted = !quoted;
            if (quoted)
                continue;
            if (m_rtf.mid(i, m_open.size()) == m_open) {
                ++depth;
                i += m_open.size() - 1;
            } else if (m_rtf.mid(i, m_close.size()) == m_close && --depth == 0) {
                return i + m_close.size();
            }
        }
        return -1;
    }

    // The text of an RTF fragment: escapes decoded, control words and group braces dropped.
    QString plainText(const QByteArray& fragment) const {
        QString text;
        QByteArray bytes;
        auto decode = [&] {
            QStringDecoder decoder(m_codePage.constData());
            text += decoder.isValid() ? decoder(bytes) : QString::fromLatin1(bytes);
            bytes.clear();
        };
        int skip = 0;
        for (qsizetype i = 0; i < fragment.size(); ++i) {
            const char c = fragment[i];
            if (c == '{' || c == '}' || c == '\r' || c == '\n')
                continue;
            if (c != '\\' || i + 1 >= fragment.size()) {
                if (skip > 0)
                    --skip;
                else
                    bytes += c;
                continue;
            }
            const char e = fragment[++i];
            if (e == '\'') {
                if (skip > 0)
                    --skip;
                else
                    bytes += QByteArray::fromHex(fragment.mid(i + 1, 2));
                i += 2;
            } else if (e == '\\' || e == '{' || e == '}') {
                bytes += e;
            } else if (std::isalpha(static_cast<unsigned char>(e))) {
                qsizetype j = i;
                while (j < fragment.size() && std::isalpha(static_cast<unsigned char>(fragment[j])))
                    ++j;
                const QByteArray word = fragment.mid(i, j - i);
                const qsizetype digits = j;
                if (j < fragment.size() &&
                    (fragment[j] == '-' || std::isdigit(static_cast<unsigned char>(fragment[j]))))
                    ++j;
                while (j < fragment.size() && std::isdigit(static_cast<unsigned char>(fragment[j])))
                    ++j;
                if (word == "u" && j > digits) {
                    decode();
                    const int code = fragment.mid(digits, j - digits).toInt();
                    text += QChar(char16_t(code < 0 ? code + 65536 : code));
                    skip = 1;
                }
                if (j < fragment.size() && fragment[j] == ' ')
                    ++j;
                i = j - 1;
            }
        }
        decode();
        return text;
    }

    // A value as RTF text: special characters escaped, non-ASCII as \uN, line breaks as paragraphs.
    static QByteArray escaped(const QString& value) {
        QByteArray out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t c = value.at(i).unicode();
            if (c == u'\\' || c == u'{' || c == u'}') {
                out += '\\';
                out += char(c);
            } else if (c == u'\r') {
                if (i + 1 < value.size() && value.at(i + 1) == u'\n')
                    ++i;
                out += "\\par ";
            } else if (c == u'\n') {
                out += "\\par ";
            } else if (c == u'\t') {
                out += "\\tab ";
            } else if (c < 0x80) {
                out += char(c);
            } else {
                out += "\\u" + QByteArray::number(qint16(c)) + '?';
            }
        }
        return out;
    }

    const QByteArray& m_rtf;
    QByteArray m_open;
    QByteArray m_close;
    QByteArray m_codePage = "windows-1252";
};

} // namespace

QByteArray expandRtfExpressions(const QByteArray& rtf, const QString& delimiters,
                                const std::function<QString(const QString&)>& expand) {
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return expand(QString::fromUtf8(rtf)).toUtf8();
    const qsizetype comma = delimiters.indexOf(u',');
    const QString open = comma > 0 ? delimiters.left(comma) : QStringLiteral("[");
    const QString close = comma > 0 ? delimiters.mid(comma + 1) : QStringLiteral("]");
    if (open.isEmpty() || close.isEmpty())
        return rtf;
    return RtfExpressions(rtf, open.toLatin1(), close.toLatin1()).expand(expand);
}

QString rtfToHtml(const QByteArray& rtf) {
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return QString::fromUtf8(rtf).toHtmlEscaped();
    return RtfConverter(rtf).run();
}

} // namespace qrx::report
