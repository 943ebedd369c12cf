#include "core/ServerCall.h"

#include "core/AppState.h"
#include "platform/Base64.h"
#include "platform/FdJson.h"

QByteArray PostRequestEnvelope(qrx::Http& client, const QString& url, const qrx::RequestEnvelope& request) {
    return client.post(url, request.toUtf8()).body;
}

std::optional<qrx::ResultObject> CallServerMethod(qrx::Http& client, const QString& method,
                                                  const qrx::RequestEnvelope& request) {
    const QString url = Server.SrvBaseUrl.get() + method;
    return qrx::ResultEnvelope::resultObject(PostRequestEnvelope(client, url, request));
}

bool LoadDataContent(qrx::ResultObject& answer, qrx::MemTable& target) {
    const std::span<char> bytes = answer.decodeBase64InPlace(QStringLiteral("datacontent"));
    if (bytes.empty())
        return false;
    qrx::ReadFdJsonInPlace(bytes.data(), qsizetype(bytes.size()), target);
    return true;
}

QByteArray DecodeFileContent(const qrx::ResultObject& answer) {
    return qrx::DecodeBase64ToStream(answer.utf8Value(QStringLiteral("filecontent")));
}
