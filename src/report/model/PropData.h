#pragma once

// PropData: binary properties of a template object, written as uppercase hex of a Delphi component stream
// (name, type byte, value). Pictures, rich text and the data-set lists of older templates live there.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

namespace qrx::report {

struct PropDataValue {
    enum class Kind { Integer, Float, String, Binary, List, Boolean, Ident, Null };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double number = 0;
    QByteArray bytes;                 // strings as stored (ANSI or UTF-8), binary data
    QString text;                     // strings decoded
    std::vector<PropDataValue> items; // lists
};

struct PropDataReadResult {
    std::vector<std::pair<QString, PropDataValue>> properties;
    QString error; // empty when the whole stream was read
};

// Reads the hex text (or raw bytes when isHex is false); decodes ANSI strings with the template's code page.
PropDataReadResult readPropData(const QByteArray& data, bool isHex, const QString& legacyCodec);

// The picture of a Picture.PropData "Data" value: graphic class name, then the file bytes (PNG, JPEG, BMP...).
// Returns a null image and sets error when no known picture is found.
QImage decodePictureData(const QByteArray& data, QString* error);

// Flattens the strings of a list value (and of nested lists) in order.
QStringList propDataStrings(const PropDataValue& value);

} // namespace qrx::report
