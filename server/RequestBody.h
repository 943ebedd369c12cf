#pragma once

#include <QString>
#include <rapidjson/document.h>
#include <string>

namespace qrxsrv {

// The flat JSON object of a method call. Members are looked up by name; with duplicates the first one counts.
// Nesting deeper than any request needs is refused, so hostile bodies cannot exhaust the stack.
class RequestBody {
public:
    explicit RequestBody(const std::string& text);
    bool ok() const { return m_ok; }

    // A string's text or a number's digits; empty when missing.
    QString text(const char* key) const;
    // A number, or a string of digits (the client sends some ids as strings).
    qint64 number(const char* key, qint64 fallback = 0) const;
    // The body as the journal keeps it: members in order, duplicates kept, codes masked, the start of long texts.
    QString journalText(const std::string& text) const;

private:
    const rapidjson::Value* find(const char* key) const;

    rapidjson::Document m_doc;
    bool m_ok = false;
};

} // namespace qrxsrv
