#include "RequestBody.h"

#include "platform/JsonDepth.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qrxsrv {

namespace {

// A request is one flat object; a little room is left for what a broken client might nest.
constexpr int kMaxDepth = 32;
// The journal keeps this much of each body, so that it stays small whatever the bodies are.
constexpr qsizetype kJournalChars = 4096;

QString shortened(QString text) {
    if (text.size() > kJournalChars) {
        text.truncate(kJournalChars);
        text += QStringLiteral("…");
    }
    return text;
}

} // namespace

RequestBody::RequestBody(const std::string& text) {
    rapidjson::MemoryStream bytes(text.data(), text.size());
    m_ok = qrx::json::parseDocument<rapidjson::kParseDefaultFlags>(m_doc, bytes, kMaxDepth).ok() && m_doc.IsObject();
}

QString RequestBody::text(const char* key) const {
    const rapidjson::Value* v = find(key);
    if (!v)
        return {};
    if (v->IsString())
        return QString::fromUtf8(v->GetString(), qsizetype(v->GetStringLength()));
    if (v->IsInt64())
        return QString::number(v->GetInt64());
    if (v->IsNumber())
        return QString::number(v->GetDouble());
    return {};
}

qint64 RequestBody::number(const char* key, qint64 fallback) const {
    const rapidjson::Value* v = find(key);
    if (v && v->IsInt64())
        return v->GetInt64();
    if (v && v->IsNumber())
        return qint64(v->GetDouble());
    bool ok = false;
    const qint64 n = text(key).trimmed().toLongLong(&ok);
    return ok ? n : fallback;
}

QString RequestBody::journalText(const std::string& text) const {
    if (!m_ok)
        return shortened(QString::fromUtf8(text.data(), qsizetype(text.size())));
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& member : m_doc.GetObject()) {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        writer.Key(key.data(), rapidjson::SizeType(key.size()));
        if (key == "cltpwd" || key == "cloudcode")
            writer.String("***");
        else
            member.value.Accept(writer);
    }
    writer.EndObject();
    return shortened(QString::fromUtf8(buffer.GetString(), qsizetype(buffer.GetSize())));
}

const rapidjson::Value* RequestBody::find(const char* key) const {
    if (!m_ok)
        return nullptr;
    const auto it = m_doc.FindMember(key);
    return it == m_doc.MemberEnd() ? nullptr : &it->value;
}

} // namespace qrxsrv
