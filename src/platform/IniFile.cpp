#include "platform/IniFile.h"

#include "platform/Error.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <vector>

namespace qrx {

namespace {

// The encodings a settings file may come in: what Notepad and the Windows INI routines write (UTF-16LE with a
// byte-order mark, the ANSI code page of a Chinese Windows) and UTF-8 with or without a mark.
enum class Encoding { Utf8, Utf8Bom, Utf16Le, Gb18030 };

// One line of the file as bytes: its text [start, textEnd) and its line end [textEnd, end).
struct RawLine {
    qsizetype start = 0;
    qsizetype textEnd = 0;
    qsizetype end = 0;
};

// The file's bytes with their lines. A write changes or inserts the bytes of one line and leaves every other
// byte as it was, in the encoding the file was read in.
class IniText {
public:
    explicit IniText(const QString& path) {
        QFile file(path);
        m_existed = file.exists();
        if (file.open(QIODevice::ReadOnly))
            m_bytes = file.readAll();
        // A file there that does not read whole must not be rewritten from what was read of it.
        m_unread = m_existed && (!file.isOpen() || file.error() != QFileDevice::NoError ||
                                 (QFileInfo(path).isFile() && m_bytes.size() != file.size()));
        if (m_bytes.startsWith("\xFF\xFE")) {
            m_encoding = Encoding::Utf16Le;
            m_bodyStart = 2;
        } else if (m_bytes.startsWith("\xEF\xBB\xBF")) {
            m_encoding = Encoding::Utf8Bom;
            m_bodyStart = 3;
        } else {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8.decode(m_bytes);
            Q_UNUSED(decoded);
            m_encoding = utf8.hasError() ? Encoding::Gb18030 : Encoding::Utf8;
        }
        split();
    }

    bool existed() const { return m_existed; }
    bool unread() const { return m_unread; }
    const QByteArray& bytes() const { return m_bytes; }
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }

    QString text(qsizetype line) const {
        const RawLine& l = m_lines[size_t(line)];
        const QByteArrayView raw(m_bytes.constData() + l.start, l.textEnd - l.start);
        switch (m_encoding) {
        case Encoding::Utf16Le:
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.data()), raw.size() / 2);
        case Encoding::Gb18030: {
            QStringDecoder gb("GB18030");
            return gb.decode(raw);
        }
        case Encoding::Utf8:
        case Encoding::Utf8Bom:
            break;
        }
        return QString::fromUtf8(raw);
    }

    void replace(qsizetype line, const QString& text) {
        const RawLine& l = m_lines[size_t(line)];
        m_bytes.replace(l.start, l.textEnd - l.start, encode(text));
        split();
    }

    // Inserts a whole line before the given one (at the end when line == lineCount()).
    void insert(qsizetype line, const QString& text) {
        if (line >= lineCount())
            endLastLine();
        const qsizetype at = line < lineCount() ? m_lines[size_t(line)].start : endOfText();
        m_bytes.insert(at, encode(text) + newline());
        split();
    }

    bool lastLineBlank() const { return m_lines.empty() || text(lineCount() - 1).trimmed().isEmpty(); }

private:
    qsizetype unit() const { return m_encoding == Encoding::Utf16Le ? 2 : 1; }

    // Where whole units end: a stray last byte of a UTF-16 file stays last, behind anything added.
    qsizetype endOfText() const { return m_bytes.size() - (m_bytes.size() - m_bodyStart) % unit(); }

    bool isUnit(qsizetype at, char c) const {
        if (at + unit() > m_bytes.size() || m_bytes[at] != c)
            return false;
        return unit() == 1 || m_bytes[at + 1] == '\0';
    }

    void split() {
        m_lines.clear();
        const qsizetype u = unit();
        qsizetype start = m_bodyStart;
        for (qsizetype at = m_bodyStart; at + u <= m_bytes.size(); at += u) {
            if (!isUnit(at, '\n'))
                continue;
            const qsizetype textEnd = at >= start + u && isUnit(at - u, '\r') ? at - u : at;
            m_lines.push_back({start, textEnd, at + u});
            if (m_newline.isEmpty())
                m_newline = textEnd == at ? encode(QStringLiteral("\n")) : encode(QStringLiteral("\r\n"));
            start = at + u;
        }
        if (start < m_bytes.size())
            m_lines.push_back({start, m_bytes.size(), m_bytes.size()});
    }

    QByteArray encode(const QString& text) const {
        switch (m_encoding) {
        case Encoding::Utf16Le:
            return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        case Encoding::Gb18030: {
            QStringEncoder gb("GB18030");
            return gb.encode(text);
        }
        case Encoding::Utf8:
        case Encoding::Utf8Bom:
            break;
        }
        return text.toUtf8();
    }

    // Line ends follow the file's first line; a new file gets CR LF.
    QByteArray newline() const { return m_newline.isEmpty() ? encode(QStringLiteral("\r\n")) : m_newline; }

    void endLastLine() {
        if (!m_lines.empty() && m_lines.back().textEnd == m_lines.back().end) {
            m_bytes.insert(endOfText(), newline());
            split();
        }
    }

    QByteArray m_bytes;
    Encoding m_encoding = Encoding::Utf8; // a new file is UTF-8 without a mark
    qsizetype m_bodyStart = 0;
    std::vector<RawLine> m_lines;
    QByteArray m_newline;
    bool m_existed = false;
    bool m_unread = false;
};

bool isSection(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool keyOf(const QString& line, QString* key, QString* value) {
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

Error writeError(const QString& path, const QString& reason) {
    return Error(QStringLiteral("无法写入配置文件 %1，请检查该文件及其所在文件夹是否可写（%2）。").arg(path, reason));
}

// Replaced whole through a temporary file beside it. A folder that cannot take the temporary file (read-only, with a
// writable config.ini; no inode left) has the existing file rewritten in place, only when the new content surely
// fits: else the write fails and the old file stays.
void save(const QString& path, const IniText& ini) {
    const QByteArray& bytes = ini.bytes();
    const bool existed = ini.existed();
    if (ini.unread())
        throw writeError(path, QStringLiteral("无法读取原文件"));
    // Settings files are readable by their owner only.
    const auto permissions =
        existed ? std::nullopt
                : std::optional<QFileDevice::Permissions>(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    SafeFile file(path, permissions);
    if (file.open(QIODevice::WriteOnly)) {
        if (file.write(bytes) != bytes.size() || !file.commit())
            throw writeError(path, file.errorString());
        return;
    }
    if (!existed || !QFileInfo(path).isFile())
        throw writeError(path, file.errorString());
    OverwriteFileIfItFits(path, bytes);
}

} // namespace

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const IniText ini(m_path);
    bool inSection = false;
    for (qsizetype i = 0; i < ini.lineCount(); ++i) {
        const QString line = ini.text(i);
        QString name;
        if (isSection(line, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        QString k, v;
        if (inSection && keyOf(line, &k, &v) && sameName(k, key)) {
            if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    const QString text = readString(section, key, QString());
    bool ok = false;
    int value = 0;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const {
    bool ok = false;
    const double value = readString(section, key, QString()).toDouble(&ok);
    return ok ? value : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) const {
    IniText ini(m_path);
    qsizetype sectionLine = -1;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < ini.lineCount(); ++i) {
        const QString line = ini.text(i);
        QString name;
        if (isSection(line, &name)) {
            if (sectionLine >= 0)
                break; // past the section
            if (sameName(name, section)) {
                sectionLine = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        QString k;
        if (keyOf(line, &k, nullptr)) {
            if (sameName(k, key)) {
                ini.replace(i, k + QLatin1Char('=') + value);
                save(m_path, ini);
                return;
            }
            insertAt = i + 1;
        } else if (!line.trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (sectionLine < 0) {
        if (!ini.lastLineBlank())
            ini.insert(ini.lineCount(), QString());
        ini.insert(ini.lineCount(), QLatin1Char('[') + section + QLatin1Char(']'));
        ini.insert(ini.lineCount(), key + QLatin1Char('=') + value);
    } else {
        ini.insert(insertAt, key + QLatin1Char('=') + value);
    }
    save(m_path, ini);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) const {
    writeString(section, key, QString::number(value));
}

void IniFile::writeFloat(const QString& section, const QString& key, double value) const {
    writeString(section, key, QString::number(value, 'g', 15));
}

} // namespace qrx
