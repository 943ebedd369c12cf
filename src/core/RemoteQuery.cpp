#include "core/RemoteQuery.h"

#include "core/AppState.h"
#include "core/ServerCall.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"
#include "platform/Json.h"

void LoadPackAnswer(qrx::ResultObject& answer, qrx::MemTable& target) {
    if (!LoadDataContent(answer, target))
        return;
    target.first();
    // Not used further, but an answer without them is a failed call.
    answer.integerValue(QStringLiteral("datapage"));
    answer.integerValue(QStringLiteral("datacount"));
}

void RemoteQuery(qrx::MemTable& target, qrx::Http& client, const QString& table, const QString& fields,
                 const QString& sort, const QString& condition) {
    target.close();
    try {
        qrx::RequestEnvelope request;
        request.addNumber(QStringLiteral("accountid"), Current.CurAccountId.load())
            .addNumber(QStringLiteral("opid"), Current.CurOperatorId.load())
            .addNumber(QStringLiteral("flag"), 0)
            .addString(QStringLiteral("tablename"), table)
            .addString(QStringLiteral("fldname"), fields)
            .addString(QStringLiteral("sort"), sort)
            .addNumber(QStringLiteral("curpage"), 1)
            .addString(QStringLiteral("condition"), condition);
        ServerReply reply = CallServer(client, QStringLiteral("AA_GetPackData/"), request);
        if (reply.answer)
            LoadPackAnswer(*reply.answer, target);
    } catch (...) {
        WriteErrorLog(Current.CurAccountId.load(), Current.CurOperatorId.load(), QStringLiteral("n_pc_common_10003"),
                      qrx::exceptionMessage(std::current_exception()));
    }
}
