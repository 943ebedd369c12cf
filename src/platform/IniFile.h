#pragma once

#include <QString>

namespace qrx {

// INI file access as the program relies on it: a missing file, section or key, or a value that is not a
// number, yields the caller's default; every write goes to the file at once, creating file and section.
// Keys and sections match case-insensitively; floats use ".".
class IniFile {
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    QString readString(const QString& section, const QString& key, const QString& def) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    double readFloat(const QString& section, const QString& key, double def) const;

    // Writes raise qrx::Error when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value) const;
    void writeInteger(const QString& section, const QString& key, int value) const;
    void writeFloat(const QString& section, const QString& key, double value) const;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace qrx
