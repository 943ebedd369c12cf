#pragma once

// Every call of a server method: the request envelope posted to the server's base address plus the method path,
// and the reply envelope read back. What each caller needs of the reply is a CallOptions setting.

#include "platform/Http.h"
#include "platform/Json.h"
#include "platform/MemTable.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a call makes of the server's reply.
enum class ReplyUse {
    Envelope, // the reply envelope, whatever the HTTP status: a server may send its data with another status
    Answer,   // the same, but a reply that holds no answer raises (naming an HTTP status other than 2xx)
    Status,   // only the HTTP status counts: anything but 2xx raises; the body is not read
};

struct CallOptions {
    CallOptions(ReplyUse replyUse = ReplyUse::Envelope) : use(replyUse) {} // a use alone reads as the options
    ReplyUse use;
    QString baseUrl;       // empty: SrvBaseUrl, the configured server
    bool keepBody = false; // also return the reply's bytes as they came (a copy: for small replies)
};

struct ServerReply {
    int status = 0;
    qrx::ReplyShape shape = qrx::ReplyShape::NotJson; // not read with ReplyUse::Status
    std::optional<qrx::ResultObject> answer;          // with ReplyShape::Answer
    QByteArray body;                                  // with keepBody
};

// Posts the envelope to the base address + method ("AA_GetFile/", ...) with the client, whose settings bound the
// call's time and the reply's size, and reads the reply as options say. Raises qrx::Error on network failures,
// time-outs, a reply larger than the client takes, and a reply envelope that marks a failed call (no member, an
// empty result array).
ServerReply CallServer(qrx::Http& client, const QString& method, const qrx::RequestEnvelope& request,
                       const CallOptions& options = {});

// "http://" + host + ":" + port + "/QRXSrv/" + version + "/TServerMethods1/": the base address of every call.
QString ServerBaseUrl(const QString& host, const QString& port, const QString& version);

// Loads the answer's "datacontent" (the Base64 text of a FireDAC JSON data set) into target, decoded and read where
// it lies in the reply, so that the payload is never copied; the key is used up. Returns false and leaves target
// as it was when the text is empty; raises qrx::Error when the key is missing or the payload cannot be loaded.
bool LoadDataContent(qrx::ResultObject& answer, qrx::MemTable& target);

// The bytes of the answer's "filecontent" (pictures, template files); raises when the key is missing or the
// Base64 text is malformed.
QByteArray DecodeFileContent(const qrx::ResultObject& answer);
