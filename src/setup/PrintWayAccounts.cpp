#include "setup/PrintWayAccounts.h"

#include "core/ServerCall.h"
#include "platform/Json.h"

AccountList ReadAccounts(const std::optional<qrx::ResultObject>& answer) {
    AccountList list;
    if (!answer || !answer->contains(QStringLiteral("msg")) ||
        answer->value(QStringLiteral("msg")) != QLatin1String("ok"))
        return list;
    const std::vector<std::optional<QStringList>> members = answer->memberElements();
    const size_t slots = members.size() - 1;
    list.ids.assign(slots, 0);
    list.names.assign(slots, QString());
    for (size_t i = 0; i < members.size(); ++i) {
        if (!members[i])
            continue;
        const QStringList& pair = *members[i];
        if (i >= slots || pair.size() < 2)
            break;
        bool ok = false;
        const int id = pair[1].toInt(&ok);
        if (!ok)
            break;
        list.ids[i] = id;
        list.names[i] = pair[0];
    }
    return list;
}

AccountList FetchAccounts(qrx::Http& client) {
    try {
        const qrx::RequestEnvelope request; // "loginflag" only
        return ReadAccounts(CallServer(client, QStringLiteral("AA_GetAccount/"), request).answer);
    } catch (...) {
        return {};
    }
}
