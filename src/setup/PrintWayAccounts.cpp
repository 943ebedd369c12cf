#include "setup/PrintWayAccounts.h"

#include "core/AppState.h"
#include "core/ServerCall.h"
#include "platform/AnsiText.h"
#include "platform/Json.h"
#include "platform/JsonDepth.h"

#include <rapidjson/memorystream.h>

namespace {

// A value as text: a string's text, a number's digits as written; anything else as JSON writes it or empty.
QString textOf(const rapidjson::Value& v) {
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), int(v.GetStringLength()));
    if (v.IsBool())
        return v.GetBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.IsNull())
        return QStringLiteral("null");
    return {};
}

} // namespace

AccountList ParseAccountReply(const QByteArray& body) {
    AccountList list;
    QByteArray text = qrx::AnsiText::toUtf8(body);
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    rapidjson::Document document;
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
    rapidjson::MemoryStream bytes(text.constData(), size_t(text.size()));
    if (!qrx::json::parseDocument<flags>(document, bytes).ok() || !document.IsObject() || document.MemberCount() == 0)
        return list;
    const rapidjson::Value& first = document.MemberBegin()->value;
    if (!first.IsArray() || first.Empty() || !first[0].IsObject())
        return list;
    const rapidjson::Value& answer = first[0];
    const auto msg = answer.FindMember("msg");
    if (msg == answer.MemberEnd() || textOf(msg->value) != QLatin1String("ok"))
        return list;

    const size_t slots = answer.MemberCount() - 1;
    list.ids.assign(slots, 0);
    list.names.assign(slots, QString());
    size_t i = 0;
    for (auto m = answer.MemberBegin(); m != answer.MemberEnd(); ++m, ++i) {
        if (!m->value.IsArray())
            continue;
        const rapidjson::Value& pair = m->value;
        if (i >= slots || pair.Size() < 2)
            break;
        bool ok = false;
        const int id = textOf(pair[1]).toInt(&ok);
        if (!ok)
            break;
        list.ids[i] = id;
        list.names[i] = textOf(pair[0]);
    }
    return list;
}

AccountList FetchAccounts(qrx::Http& client) {
    try {
        const qrx::RequestEnvelope request; // "loginflag" only
        return ParseAccountReply(
            PostRequestEnvelope(client, Server.SrvBaseUrl.get() + QStringLiteral("AA_GetAccount/"), request));
    } catch (...) {
        return {};
    }
}
