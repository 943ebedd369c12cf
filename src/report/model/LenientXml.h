#pragma once

// A forgiving XML reader for report templates. Older template writers declared UTF-8 but stored some
// attribute values in the designer's ANSI code page, which strict parsers reject; this reader decodes each
// attribute on its own (UTF-8 first, then the file's legacy code page) and keeps what it read up to an error.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace qrx::report {

struct XmlElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes; // decoded, entities resolved, in file order
    std::vector<XmlElement> children;
    int line = 0; // 1-based position of the start tag
    int column = 0;

    const QString* attribute(QStringView attributeName) const;
};

struct XmlDocument {
    XmlElement root; // empty name when nothing could be read
    QString error;   // empty when the whole file was well-formed
    int errorLine = 0;
    int errorColumn = 0;
    bool pastBound = false;      // the error is one of the reader's bounds on nesting and size
    int legacyDecodedValues = 0; // attribute values that were not valid UTF-8
    QString legacyCodec;         // the code page used for them
};

// Parses bytes into a tree. Never throws; on a syntax error the tree holds everything before it.
XmlDocument parseLenientXml(const QByteArray& data);

// Decodes bytes that may be UTF-8 or a legacy code page (the template's), as the reader does for attributes.
QString decodeTemplateText(const QByteArray& bytes, const QString& legacyCodec, bool* usedLegacy = nullptr);

// The legacy code page a template's non-UTF-8 bytes most likely use, judged from the valid text around them.
QString guessLegacyCodec(const QByteArray& data);

} // namespace qrx::report
