#include "RtfText.h"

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
                if (stack.size() > 1)
                    stack.pop_back();
                ++i;
                continue;
            }
            if (c == '\r' || c == '\n') {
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

} // namespace

QString rtfToHtml(const QByteArray& rtf) {
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return QString::fromUtf8(rtf).toHtmlEscaped();
    return RtfConverter(rtf).run();
}

} // namespace qrx::report
