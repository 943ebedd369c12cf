#pragma once

#include <QString>

namespace qrx {

// INI file access as the program relies on it: a missing file, section or key, or a value that is not a
// number, yields the caller's default; every write goes to the file at once, creating file and section.
// Keys and sections match case-insensitively; floats use ".".
// Files are read as UTF-16LE (with its byte-order mark), UTF-8 (with or without one) or, when they are not
// UTF-8, GB18030 (the ANSI code page of a Chinese Windows). A write changes only the bytes of the line it sets
// or inserts, in the file's own encoding and line ends; a new file is UTF-8 with CR LF.
class IniFile {
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    QString readString(const QString& section, const QString& key, const QString& def) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    double readFloat(const QString& section, const QString& key, double def) const;

    // Writes replace the file whole (platform/SafeFile.h) or raise qrx::Error (a Chinese text naming the file) and
    // leave it as it was. A folder that cannot take the temporary file has the existing file rewritten in place,
    // only when the new content is sure to fit; a file that cannot be read whole is not written.
    void writeString(const QString& section, const QString& key, const QString& value) const;
    void writeInteger(const QString& section, const QString& key, int value) const;
    void writeFloat(const QString& section, const QString& key, double value) const;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace qrx
