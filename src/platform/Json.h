#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <rapidjson/fwd.h>

namespace qrx {

// The request body of every server method: one flat JSON object whose members keep the order in which they are
// added (the order belongs to each method), duplicates allowed, always beginning with "loginflag":"0".
// Serialised as UTF-8 without byte-order mark; characters above 127 are written as they are, not as \u escapes.
// The object can be serialised, extended and serialised again.
class RequestEnvelope {
public:
    RequestEnvelope();

    RequestEnvelope& addString(const QString& key, const QString& value);
    RequestEnvelope& addNumber(const QString& key, int value);
    RequestEnvelope& addNumber(const QString& key, qint64 value);
    RequestEnvelope& addNumber(const QString& key, double value);

    int count() const { return int(m_members.size()); }
    QByteArray toUtf8() const;

private:
    struct Member {
        QByteArray key;
        std::variant<QString, qint64, double> value;
    };
    std::vector<Member> m_members;
};

// The answer object of a reply: values are read by key as their text form (a string's text, a number's digits as
// the server wrote them, "true"/"false", "null"; an object or array reads as an empty text).
class ResultObject {
public:
    bool contains(const QString& key) const;
    // Raise qrx::Error when the key is missing.
    QString value(const QString& key) const;
    QByteArray utf8Value(const QString& key) const; // without a trip through UTF-16, for large payloads
    // The same without a copy; valid while this object (or a copy of it) lives.
    QByteArrayView utf8View(const QString& key) const;
    qint64 integerValue(const QString& key) const; // raises also when the text is no decimal integer
    QStringList keys() const;
    // One entry per member, in the server's order: the texts of its elements (each in the text form above) when it
    // is an array, std::nullopt otherwise.
    std::vector<std::optional<QStringList>> memberElements() const;
    // A Base64 text decoded where it lies in the reply, so that a large payload ("datacontent") is never copied:
    // the bytes, followed by a NUL, for a reader that parses them in place. Valid while this object (or a copy of
    // it) lives. The key's text is used up: reading it again raises. Raises qrx::Error when the key is missing or
    // the text is not Base64.
    std::span<char> decodeBase64InPlace(const QString& key);

private:
    friend class ResultEnvelope;
    using Value = rapidjson::Value;
    struct Parsed;
    ResultObject(std::shared_ptr<Parsed> parsed, const Value* object) : m_parsed(std::move(parsed)), m_object(object) {}
    const Value* find(const QString& key) const;

    std::shared_ptr<Parsed> m_parsed;
    const Value* m_object = nullptr;
};

// How far a reply has the shape of an answer envelope: an object whose first member is an array whose first
// element is an object.
enum class ReplyShape { NotJson, NotObject, NoMembers, FirstNotArray, EmptyArray, FirstNotObject, Answer };

// A reply as read: its shape and, with ReplyShape::Answer, the answer object.
struct ParsedReply {
    ReplyShape shape = ReplyShape::NotJson;
    std::optional<ResultObject> answer;
    // A reply object without members or with an empty result array marks a failed call: raises qrx::Error then.
    void raiseIfFailedCall() const;
};

// The reply of every server method. The body is decoded with the locale's character set (the status is never
// consulted) and parsed; the answer object is the first element of the array held by the reply object's first
// member, whatever that member is named.
class ResultEnvelope {
public:
    // The shape and the answer; never raises for what the body holds.
    static ParsedReply parse(const QByteArray& body);
    // Takes the body over and parses it in place (no copy of a large payload).
    static ParsedReply parse(QByteArray&& body);
    // std::nullopt when the body is not JSON, not an object, or its first member is not an array whose first
    // element is an object. Raises qrx::Error when the reply object has no member or the array is empty.
    static std::optional<ResultObject> resultObject(const QByteArray& body);
    static std::optional<ResultObject> resultObject(QByteArray&& body);
};

} // namespace qrx
