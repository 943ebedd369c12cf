#include "report/model/PropData.h"

#include "report/model/LenientXml.h"

#include <QtEndian>
#include <cstring>

namespace qrx::report {

namespace {

class StreamReader {
public:
    StreamReader(const QByteArray& bytes, const QString& codec) : m_bytes(bytes), m_codec(codec) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    const QString& error() const { return m_error; }

    bool readByte(quint8& b) {
        if (!need(1))
            return false;
        b = quint8(m_bytes[m_pos++]);
        return true;
    }

    bool readBytes(qint64 n, QByteArray& out) {
        if (n < 0 || !need(n))
            return false;
        out = m_bytes.mid(m_pos, n);
        m_pos += n;
        return true;
    }

    template <class T> bool readLE(T& v) {
        QByteArray b;
        if (!readBytes(sizeof(T), b))
            return false;
        v = qFromLittleEndian<T>(b.constData());
        return true;
    }

    template <class T> bool readInteger(PropDataValue& v) {
        T i = 0;
        v.kind = PropDataValue::Kind::Integer;
        if (!readLE(i))
            return false;
        v.integer = i;
        return true;
    }

    bool readShortString(QByteArray& out) {
        quint8 n = 0;
        return readByte(n) && readBytes(n, out);
    }

    // Reads entries, each opened by a byte other than 0, up to the 0 byte that closes them.
    template <class ReadEntry> bool readUntilZero(ReadEntry readEntry) {
        for (;;) {
            quint8 t = 0;
            if (!readByte(t))
                return false;
            if (t == 0x00)
                return true;
            if (!readEntry(t))
                return false;
        }
    }

    bool readValue(PropDataValue& v, int depth = 0) {
        quint8 type = 0;
        if (!readByte(type))
            return false;
        return readValueOfType(type, v, depth);
    }

    bool readValueOfType(quint8 type, PropDataValue& v, int depth) {
        using K = PropDataValue::Kind;
        switch (type) {
        case 0x00: // end of list / null
        case 0x0D: // nil
            v.kind = K::Null;
            return true;
        case 0x01:
            return readList(v, depth);
        case 0x02:
            return readInteger<qint8>(v);
        case 0x03:
            return readInteger<qint16>(v);
        case 0x04:
            return readInteger<qint32>(v);
        case 0x13:
            return readInteger<qint64>(v);
        case 0x0F:
            return readSingle(v);
        case 0x05:              // 10-byte extended
        case 0x10:              // currency
        case 0x11: {            // date
            QByteArray skipped; // the value is not needed, only its kind
            v.kind = K::Float;
            return readBytes(type == 0x05 ? 10 : 8, skipped);
        }
        case 0x06: // short string
        case 0x07: // identifier
        case 0x0C: // long string
        case 0x14: // UTF-8 string
        case 0x12: // UTF-16 string
            return readText(type, v);
        case 0x0A: { // binary
            qint32 n = 0;
            v.kind = K::Binary;
            return readLE(n) && readBytes(n, v.bytes);
        }
        case 0x08:
        case 0x09:
            v.kind = K::Boolean;
            v.integer = type == 0x09;
            return true;
        case 0x0B:
            return readSet(v);
        case 0x0E:
            return readCollection(v, depth);
        default:
            return fail(QStringLiteral("unknown value type %1").arg(type, 2, 16, QLatin1Char('0')));
        }
    }

private:
    // Values, each opened by its type byte, up to a 0 byte.
    bool readList(PropDataValue& v, int depth) {
        if (depth > 32)
            return fail("lists nested too deep");
        v.kind = PropDataValue::Kind::List;
        return readUntilZero([&](quint8 t) {
            PropDataValue item;
            if (!readValueOfType(t, item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            return true;
        });
    }

    bool readSingle(PropDataValue& v) {
        quint32 raw = 0;
        v.kind = PropDataValue::Kind::Float;
        if (!readLE(raw))
            return false;
        float f = 0;
        std::memcpy(&f, &raw, sizeof f);
        v.number = f;
        return true;
    }

    // The string kinds: their length (a byte, or four bytes for long ones) and their encoding differ.
    bool readText(quint8 type, PropDataValue& v) {
        v.kind = type == 0x07 ? PropDataValue::Kind::Ident : PropDataValue::Kind::String;
        if (type == 0x06 || type == 0x07) {
            if (!readShortString(v.bytes))
                return false;
            v.text = decodeTemplateText(v.bytes, m_codec);
            return true;
        }
        qint32 n = 0;
        if (!readLE(n))
            return false;
        if (type == 0x12) { // length in characters
            if (n < 0 || !readBytes(qint64(n) * 2, v.bytes))
                return false;
            v.text = QString::fromUtf16(reinterpret_cast<const char16_t*>(v.bytes.constData()), n);
            return true;
        }
        if (!readBytes(n, v.bytes))
            return false;
        v.text = type == 0x14 ? QString::fromUtf8(v.bytes) : decodeTemplateText(v.bytes, m_codec);
        return true;
    }

    // Identifiers up to an empty one.
    bool readSet(PropDataValue& v) {
        v.kind = PropDataValue::Kind::List;
        for (;;) {
            QByteArray ident;
            if (!readShortString(ident))
                return false;
            if (ident.isEmpty())
                return true;
            PropDataValue item;
            item.kind = PropDataValue::Kind::Ident;
            item.text = QString::fromLatin1(ident);
            v.items.push_back(std::move(item));
        }
    }

    // Items of named properties, each item ending with an empty name, up to a 0 byte.
    bool readCollection(PropDataValue& v, int depth) {
        if (depth > 32)
            return fail("collections nested too deep");
        v.kind = PropDataValue::Kind::List;
        return readUntilZero([&](quint8 t) {
            if (t != 0x01)
                return fail("unexpected byte in a collection");
            for (;;) {
                QByteArray name;
                if (!readShortString(name))
                    return false;
                if (name.isEmpty())
                    return true;
                PropDataValue item;
                if (!readValue(item, depth + 1))
                    return false;
                v.items.push_back(std::move(item));
            }
        });
    }

    bool need(qint64 n) {
        if (m_pos + n > m_bytes.size())
            return fail("data ends early");
        return true;
    }
    bool fail(const QString& message) {
        if (m_error.isEmpty())
            m_error = message + QStringLiteral(" at byte ") + QString::number(m_pos);
        return false;
    }
    bool fail(const char* message) { return fail(QString::fromLatin1(message)); }

    const QByteArray& m_bytes;
    QString m_codec;
    qint64 m_pos = 0;
    QString m_error;
};

} // namespace

PropDataReadResult readPropData(const QByteArray& data, bool isHex, const QString& legacyCodec) {
    PropDataReadResult result;
    QByteArray bytes;
    if (isHex) {
        const QByteArray trimmed = data.trimmed();
        if (trimmed.size() % 2 != 0) {
            result.error = QStringLiteral("odd number of hex digits");
            return result;
        }
        for (const char c : trimmed) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                result.error = QStringLiteral("not hex text");
                return result;
            }
        }
        bytes = QByteArray::fromHex(trimmed);
    } else {
        bytes = data;
    }
    StreamReader reader(bytes, legacyCodec);
    while (!reader.atEnd()) {
        QByteArray name;
        if (!reader.readShortString(name))
            break;
        if (name.isEmpty())
            break;
        PropDataValue value;
        if (!reader.readValue(value))
            break;
        result.properties.emplace_back(QString::fromLatin1(name), std::move(value));
    }
    result.error = reader.error();
    return result;
}

QImage decodePictureData(const QByteArray& data, QString* error) {
    // A short-string class name comes first; the image follows, with a 4-byte length for some classes.
    QString className;
    qsizetype start = 0;
    if (!data.isEmpty() && quint8(data[0]) < 64 && quint8(data[0]) + 1 <= data.size()) {
        className = QString::fromLatin1(data.mid(1, quint8(data[0])));
        start = 1 + quint8(data[0]);
    }
    static const QByteArray magics[] = {QByteArray("\x89PNG"), QByteArray("\xFF\xD8\xFF"), QByteArray("BM"),
                                        QByteArray("GIF8"),    QByteArray("II*\x00", 4),   QByteArray("MM\x00*", 4)};
    qsizetype best = -1;
    for (const QByteArray& magic : magics) {
        const qsizetype at = data.indexOf(magic, start);
        if (at >= 0 && at <= start + 4 && (best < 0 || at < best))
            best = at;
    }
    if (best < 0) {
        if (error)
            *error = className.isEmpty() ? QStringLiteral("no picture data")
                                         : QStringLiteral("picture class %1 not supported").arg(className);
        return {};
    }
    QImage image = QImage::fromData(data.mid(best));
    if (image.isNull() && error)
        *error = QStringLiteral("picture of class %1 could not be decoded").arg(className);
    return image;
}

QStringList propDataStrings(const PropDataValue& value) {
    QStringList out;
    if (value.kind == PropDataValue::Kind::String)
        out << value.text;
    for (const PropDataValue& item : value.items)
        out << propDataStrings(item);
    return out;
}

} // namespace qrx::report
