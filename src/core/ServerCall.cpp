#include "core/ServerCall.h"

#include "core/AppState.h"
#include "platform/Base64.h"
#include "platform/Error.h"
#include "platform/FdJson.h"

namespace {

bool succeeded(int status) {
    return status >= 200 && status <= 299;
}

} // namespace

ServerReply CallServer(qrx::Http& client, const QString& method, const qrx::RequestEnvelope& request,
                       const CallOptions& options) {
    const QString base = options.baseUrl.isEmpty() ? Server.SrvBaseUrl.get() : options.baseUrl;
    qrx::HttpResponse response = client.post(base + method, request.toUtf8());
    ServerReply reply;
    reply.status = response.status;
    if (options.use == ReplyUse::Status) {
        if (!succeeded(reply.status))
            throw qrx::Error(QStringLiteral("服务器回复 HTTP %1").arg(reply.status));
        return reply;
    }
    if (options.keepBody)
        reply.body = response.body;
    qrx::ParsedReply parsed = qrx::ResultEnvelope::parse(std::move(response.body)); // in place, not copied
    parsed.raiseIfFailedCall();
    if (options.use == ReplyUse::Answer && !parsed.answer)
        throw qrx::Error(succeeded(reply.status) ? QStringLiteral("服务器的回复无法识别")
                                                 : QStringLiteral("服务器的回复无法识别（HTTP %1）").arg(reply.status));
    reply.shape = parsed.shape;
    reply.answer = std::move(parsed.answer);
    return reply;
}

QString ServerBaseUrl(const QString& host, const QString& port, const QString& version) {
    return QStringLiteral("http://") + host + QLatin1Char(':') + port + QStringLiteral("/QRXSrv/") + version +
           QStringLiteral("/TServerMethods1/");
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
