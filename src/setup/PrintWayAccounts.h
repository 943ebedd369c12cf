#pragma once

#include "platform/Http.h"
#include "platform/Json.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The account sets the server reports ("AA_GetAccount/"): ids and names at the same positions.
struct AccountList {
    std::vector<int> ids;
    std::vector<QString> names;
};

// Reads the answer of the reply: the answer object holds one pair [name, id] per account set followed by "msg":"ok" as
// the last pair. The list gets one slot per pair but the last; pair i fills slot i, pairs whose value is no array keep
// their slot empty. No answer, or a "msg" other than "ok", gives an empty list; a pair that cannot be read (an id that
// is no integer, a position beyond the slots) ends the reading there, keeping what was read.
AccountList ReadAccounts(const std::optional<qrx::ResultObject>& answer);

// Posts the request ("loginflag" only) to SrvBaseUrl + "AA_GetAccount/" and reads the reply. Any failure gives
// what could be read, without message or log.
AccountList FetchAccounts(qrx::Http& client);
