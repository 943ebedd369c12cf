#include "platform/Json.h"

#include "platform/AnsiText.h"
#include "platform/Base64.h"
#include "platform/Error.h"
#include "platform/JsonDepth.h"
#include "platform/QuotedText.h"

#include <QStringList>

#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace qrx {

RequestEnvelope::RequestEnvelope() {
    addString(QStringLiteral("loginflag"), QStringLiteral("0"));
}

RequestEnvelope& RequestEnvelope::addString(const QString& key, const QString& value) {
    m_members.push_back({key.toUtf8(), value});
    return *this;
}

RequestEnvelope& RequestEnvelope::addNumber(const QString& key, int value) {
    return addNumber(key, qint64(value));
}

RequestEnvelope& RequestEnvelope::addNumber(const QString& key, qint64 value) {
    m_members.push_back({key.toUtf8(), value});
    return *this;
}

RequestEnvelope& RequestEnvelope::addNumber(const QString& key, double value) {
    m_members.push_back({key.toUtf8(), value});
    return *this;
}

QByteArray RequestEnvelope::toUtf8() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    for (const Member& m : m_members) {
        w.Key(m.key.constData(), rapidjson::SizeType(m.key.size()));
        if (const auto* s = std::get_if<QString>(&m.value)) {
            const QByteArray utf8 = s->toUtf8();
            w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
        } else if (const auto* n = std::get_if<qint64>(&m.value)) {
            w.Int64(*n);
        } else {
            // Shortest form that reads back the same ("1.3", "2"); not-finite values have no JSON form.
            const double d = std::get<double>(m.value);
            if (!std::isfinite(d)) {
                w.Null();
                continue;
            }
            char buf[32];
            const auto r = std::to_chars(buf, buf + sizeof buf, d);
            w.RawValue(buf, size_t(r.ptr - buf), rapidjson::kNumberType);
        }
    }
    w.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

struct ResultObject::Parsed {
    QByteArray text; // parsed in place: the document's strings point into it
    rapidjson::Document document;
    std::vector<const Value*> decoded;     // texts decoded in place, which no longer read as they came
    std::vector<QByteArray> decodedCopies; // the decoded bytes of values that are not strings
};

const ResultObject::Value* ResultObject::find(const QString& key) const {
    const QByteArray k = key.toUtf8();
    for (auto it = m_object->MemberBegin(); it != m_object->MemberEnd(); ++it)
        if (it->name.GetStringLength() == rapidjson::SizeType(k.size()) &&
            std::memcmp(it->name.GetString(), k.constData(), size_t(k.size())) == 0) {
            if (std::find(m_parsed->decoded.begin(), m_parsed->decoded.end(), &it->value) != m_parsed->decoded.end())
                throw Error(QStringLiteral("The server's answer member \"%1\" has been decoded already").arg(key));
            return &it->value;
        }
    return nullptr;
}

std::span<char> ResultObject::decodeBase64InPlace(const QString& key) {
    const Value* v = find(key);
    if (!v)
        throw Error(QStringLiteral("The server's answer has no member \"%1\"").arg(key));
    if (!v->IsString()) { // a number, true, false or null reads as its text, as utf8View gives it: a small copy
        m_parsed->decodedCopies.push_back(DecodeBase64ToStream(utf8View(key).toByteArray()));
        QByteArray& kept = m_parsed->decodedCopies.back();
        return {kept.data(), size_t(kept.size())};
    }
    // An in-place parse leaves each string in the reply's own buffer, which this object owns, followed by a NUL.
    char* text = const_cast<char*>(v->GetString());
    const qsizetype length = DecodeBase64InPlace(text, qsizetype(v->GetStringLength()));
    m_parsed->decoded.push_back(v);
    text[length] = '\0';
    return {text, size_t(length)};
}

bool ResultObject::contains(const QString& key) const {
    return find(key) != nullptr;
}

namespace {

QByteArrayView textOf(const rapidjson::Value& v) {
    if (v.IsString()) // strings and, parsed as written, numbers
        return QByteArrayView(v.GetString(), qsizetype(v.GetStringLength()));
    if (v.IsBool())
        return v.GetBool() ? QByteArrayView("true") : QByteArrayView("false");
    if (v.IsNull())
        return QByteArrayView("null");
    return {};
}

} // namespace

QByteArrayView ResultObject::utf8View(const QString& key) const {
    const Value* v = find(key);
    if (!v)
        throw Error(QStringLiteral("The server's answer has no member \"%1\"").arg(key));
    return textOf(*v);
}

QByteArray ResultObject::utf8Value(const QString& key) const {
    return utf8View(key).toByteArray();
}

QString ResultObject::value(const QString& key) const {
    return QString::fromUtf8(utf8Value(key));
}

qint64 ResultObject::integerValue(const QString& key) const {
    const QByteArray text = utf8Value(key).trimmed();
    qint64 n = 0;
    const char* end = text.constData() + text.size();
    const char* begin = text.constData();
    if (begin != end && *begin == '+')
        ++begin;
    const auto r = std::from_chars(begin, end, n);
    if (text.isEmpty() || r.ec != std::errc() || r.ptr != end)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(QuotedText(QString::fromUtf8(text))));
    return n;
}

QStringList ResultObject::keys() const {
    QStringList result;
    for (auto it = m_object->MemberBegin(); it != m_object->MemberEnd(); ++it)
        result << QString::fromUtf8(it->name.GetString(), qsizetype(it->name.GetStringLength()));
    return result;
}

ParsedReply ResultEnvelope::parse(const QByteArray& body) {
    // The in-place parse needs a copy of its own; whitespace in front (of any length) is not copied.
    return parse(body.sliced(json::leadingWhitespace(body)));
}

ParsedReply ResultEnvelope::parse(QByteArray&& body) {
    auto parsed = std::make_shared<ResultObject::Parsed>();
    // In a UTF-8 locale the reply is parsed as it came, without a pass over its many megabytes of Base64 first: the
    // parse takes any bytes inside strings, texts are decoded with replacement characters when read (value, keys),
    // and payloads must be Base64, which refuses every byte outside ASCII.
    parsed->text =
        AnsiText::isUtf8() ? std::exchange(body, QByteArray()) : AnsiText::toUtf8(std::exchange(body, QByteArray()));
    QByteArray& text = parsed->text;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // Parsed in place, so that a large payload (a template) is not copied into the document. Numbers keep the
    // digits the server wrote; the depth limit keeps hostile nesting off the stack. A NUL byte ends the text.
    constexpr unsigned flags =
        rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseInsituFlag;
    rapidjson::InsituStringStream bytes(text.data());
    const json::ParseOutcome outcome = json::parseDocument<flags>(parsed->document, bytes);
    if (!outcome.ok())
        return {ReplyShape::NotJson, std::nullopt};
    const auto& root = parsed->document;
    if (!root.IsObject())
        return {ReplyShape::NotObject, std::nullopt};
    if (root.MemberCount() == 0)
        return {ReplyShape::NoMembers, std::nullopt};
    const auto& first = root.MemberBegin()->value;
    if (!first.IsArray())
        return {ReplyShape::FirstNotArray, std::nullopt};
    if (first.Empty())
        return {ReplyShape::EmptyArray, std::nullopt};
    const auto& answer = first[0];
    if (!answer.IsObject())
        return {ReplyShape::FirstNotObject, std::nullopt};
    return {ReplyShape::Answer, ResultObject(std::move(parsed), &answer)};
}

void ParsedReply::raiseIfFailedCall() const {
    if (shape == ReplyShape::NoMembers)
        throw Error(QStringLiteral("The server's reply holds no member"));
    if (shape == ReplyShape::EmptyArray)
        throw Error(QStringLiteral("The server's reply holds an empty result"));
}

std::vector<std::optional<QStringList>> ResultObject::memberElements() const {
    std::vector<std::optional<QStringList>> result;
    for (auto it = m_object->MemberBegin(); it != m_object->MemberEnd(); ++it) {
        if (!it->value.IsArray()) {
            result.emplace_back();
            continue;
        }
        QStringList texts;
        for (const Value& element : it->value.GetArray())
            texts << QString::fromUtf8(textOf(element));
        result.emplace_back(std::move(texts));
    }
    return result;
}

std::optional<ResultObject> ResultEnvelope::resultObject(const QByteArray& body) {
    ParsedReply reply = parse(body);
    reply.raiseIfFailedCall();
    return std::move(reply.answer);
}

std::optional<ResultObject> ResultEnvelope::resultObject(QByteArray&& body) {
    ParsedReply reply = parse(std::move(body));
    reply.raiseIfFailedCall();
    return std::move(reply.answer);
}

} // namespace qrx
