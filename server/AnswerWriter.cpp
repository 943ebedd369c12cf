#include "AnswerWriter.h"

namespace qrxsrv {

namespace {

void writeString(rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>& writer,
                 const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    writer.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

} // namespace

AnswerWriter::AnswerWriter(Shape shape) : m_writer(m_buffer), m_shape(shape) {
    m_writer.StartObject();
    if (m_shape == Shape::Result) {
        m_writer.Key("result");
        m_writer.StartArray();
        m_writer.StartObject();
    }
}

void AnswerWriter::key(const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    m_writer.Key(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

AnswerWriter& AnswerWriter::add(const QString& k, const QString& value) {
    key(k);
    writeString(m_writer, value);
    return *this;
}

AnswerWriter& AnswerWriter::add(const QString& k, qint64 value) {
    key(k);
    m_writer.Int64(value);
    return *this;
}

AnswerWriter& AnswerWriter::addPair(const QString& k, const QString& name, qint64 id) {
    key(k);
    m_writer.StartArray();
    writeString(m_writer, name);
    m_writer.Int64(id);
    m_writer.EndArray();
    return *this;
}

QByteArray AnswerWriter::finish() {
    if (!m_done) {
        m_writer.EndObject();
        if (m_shape == Shape::Result) {
            m_writer.EndArray();
            m_writer.EndObject();
        }
        m_done = true;
    }
    return QByteArray(m_buffer.GetString(), qsizetype(m_buffer.GetSize()));
}

QByteArray AnswerWriter::error(const QString& message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> writer(buffer);
    writer.StartObject();
    writer.Key("error");
    writeString(writer, message);
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

} // namespace qrxsrv
