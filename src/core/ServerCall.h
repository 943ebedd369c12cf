#pragma once

// What every call of a server method shares: the request envelope posted to the server base address plus the
// method path, and the answer object of the reply.

#include "platform/Http.h"
#include "platform/Json.h"
#include "platform/MemTable.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Posts the envelope to url with the client and returns the reply body (any HTTP status). Raises qrx::Error on
// network failures.
QByteArray PostRequestEnvelope(qrx::Http& client, const QString& url, const qrx::RequestEnvelope& request);

// Posts the envelope to SrvBaseUrl + method ("AA_GetFile/", ...) and finds the answer object of the reply:
// std::nullopt when the reply has not the shape of an answer; raises qrx::Error on network failures, an empty
// result array or a reply object without members.
std::optional<qrx::ResultObject> CallServerMethod(qrx::Http& client, const QString& method,
                                                  const qrx::RequestEnvelope& request);

// Loads the answer's "datacontent" (the Base64 text of a FireDAC JSON data set) into target, decoded and read where
// it lies in the reply, so that the payload is never copied; the key is used up. Returns false and leaves target
// as it was when the text is empty; raises qrx::Error when the key is missing or the payload cannot be loaded.
bool LoadDataContent(qrx::ResultObject& answer, qrx::MemTable& target);

// The bytes of the answer's "filecontent" (pictures, template files); raises when the key is missing or the
// Base64 text is malformed.
QByteArray DecodeFileContent(const qrx::ResultObject& answer);
