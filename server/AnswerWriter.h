#pragma once

#include <QByteArray>
#include <QString>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qrxsrv {

// Writes the server's answers: {"result":[{...}]} with members in the order they are added, or a plain
// object for the vendor's web files. The text is pure ASCII: every character above 127 is escaped as \uXXXX
// (surrogate pairs beyond the BMP).
class AnswerWriter {
public:
    enum class Shape { Result, Plain };
    explicit AnswerWriter(Shape shape = Shape::Result);

    AnswerWriter& add(const QString& key, const QString& value);
    AnswerWriter& add(const QString& key, const char* value) { return add(key, QString::fromUtf8(value)); }
    AnswerWriter& add(const QString& key, qint64 value);
    AnswerWriter& add(const QString& key, int value) { return add(key, qint64(value)); }
    // One [name, id] pair, as the account-set list carries them.
    AnswerWriter& addPair(const QString& key, const QString& name, qint64 id);

    // Closes the object and returns the whole text; the writer is done afterwards.
    QByteArray finish();

    // A complete answer {"error":"..."} for requests the server cannot serve.
    static QByteArray error(const QString& message);

private:
    void key(const QString& key);

    rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> m_writer;
    Shape m_shape;
    bool m_done = false;
};

} // namespace qrxsrv
