#include "core/StyleSync.h"

#include "core/AppState.h"
#include "core/ServerCall.h"
#include "core/TClt_DM1.h"
#include "core/TemplatePath.h"
#include "core/shared/ErrorLog.h"
#include "core/shared/Procedures.h"
#include "platform/Base64.h"
#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/QuotedText.h"
#include "platform/SafeFile.h"

#include <QDir>

namespace {

const QString kStyleFileLogCode = QStringLiteral("n_pc_common_10013");
const QString kSyncLogCode = QStringLiteral("n_pc_common_10014");

// A date-time as its wall-clock reading in milliseconds; a missing or unreadable value reads as the date-time 0
// (1899-12-30 00:00). Both sides of a comparison are read this way, whatever time spec their reader gave them.
qint64 wallClockMs(const QVariant& value) {
    QDateTime dt;
    if (value.typeId() == QMetaType::QDateTime)
        dt = value.toDateTime();
    else if (value.typeId() == QMetaType::QDate)
        dt = QDateTime(value.toDate(), QTime(0, 0));
    if (!dt.isValid())
        dt = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    return dt.date().toJulianDay() * 86'400'000 + dt.time().msecsSinceStartOfDay();
}

qint64 wallClockMs(const QDateTime& dt) {
    return wallClockMs(dt.isValid() ? QVariant(dt) : QVariant());
}

} // namespace

struct StyleSync::LocalStyle {
    bool found = false;
    qint64 recId = 0;
    QVariant postDateTime; // as the local table holds it
    QString postDateTimeText;
};

StyleSync::StyleSync(StyleSyncUi& ui, TClt_DM1& dataModule, qrx::Http& client, qrx::MemTable& styleList)
    : m_ui(ui), m_dataModule(dataModule), m_client(client), m_styleList(styleList) {}

StyleSync::~StyleSync() {
    WaitForJobs();
}

void StyleSync::WaitForJobs() {
    // Every job ends within the client's time-outs once its hand-overs are served.
    qrx::JobHost::instance().waitForJobs(this);
}

void StyleSync::StartRefreshSyncableCount() {
    RunInBackground(this, &StyleSync::RefreshSyncableCount,
                    {QStringLiteral("RefreshSyncableCount"), m_client.callBound()});
}

void StyleSync::StartSyncPrintStyles(bool forced) {
    m_forceSync = forced;
    RunInBackground(this, &StyleSync::SyncPrintStyles, {QStringLiteral("SyncPrintStyles"), m_client.callBound()});
}

void StyleSync::RefreshSyncableCount() {
    m_ui.SetIndicator(0, true);
    try {
        CountSyncableStyles();
        m_ui.ShowSyncableCount(m_syncableCount);
    } catch (...) {
        // The count reports its own failures; whatever is left is dropped.
    }
    m_ui.SetIndicator(0, false);
}

void StyleSync::CountSyncableStyles() {
    if (!countStyles())
        m_ui.AddRunLog(RunLogKind::Notice, QStringLiteral("请配置服务器"));
}

bool StyleSync::countStyles() {
    const std::lock_guard job(m_jobMutex);
    m_syncableCount = 0;
    m_styleList.close();
    try {
        qrx::RequestEnvelope request;
        request.addString(QStringLiteral("accountid"), QStringLiteral("-1"))
            .addString(QStringLiteral("opid"), QStringLiteral("-3"));
        auto answer = CallServer(m_client, QStringLiteral("PR_Warn/"), request).answer;
        if (!answer || !LoadDataContent(*answer, m_styleList))
            return true;
        for (m_styleList.first(); !m_styleList.eof(); m_styleList.next()) {
            const LocalStyle local =
                findLocal(QStringLiteral("RecID"), m_styleList.asLargeInt(QStringLiteral("RecID")));
            if (needsSync(local))
                ++m_syncableCount;
        }
        return true;
    } catch (...) {
        return false; // the run log tells the operator; the count keeps what it reached
    }
}

StyleSync::LocalStyle StyleSync::findLocal(const QString& column, const QVariant& key) {
    const auto lock = m_dataModule.LockPrintCfg();
    qrx::SqliteQuery& query = m_dataModule.Query_Print;
    query.close();
    // The column is one of ours; the value is the server's and only ever bound.
    query.setSql(QStringLiteral("select * from printcfg where ") + column + QStringLiteral("=?"));
    query.setParams({key});
    query.open();
    LocalStyle local;
    const qrx::MemTable& rows = query.result();
    if (!rows.isEmpty()) {
        local.found = true;
        local.recId = rows.asLargeInt(QStringLiteral("RecID"));
        local.postDateTime = rows.value(QStringLiteral("postdatetime"));
        local.postDateTimeText = rows.asString(QStringLiteral("postdatetime"));
    }
    query.close();
    return local;
}

bool StyleSync::needsSync(const LocalStyle& local) const {
    if (!local.found)
        return true;
    if (wallClockMs(m_styleList.asDateTime(QStringLiteral("postdatetime"))) > wallClockMs(local.postDateTime))
        return true;
    return local.postDateTimeText.isEmpty();
}

void StyleSync::SyncPrintStyles() {
    m_ui.ShowWaitOverlay(true, QStringLiteral("正在同步打印样式，请稍候......"));
    QString result;
    int failed = 0;   // styles whose template could not be installed
    int unlogged = 0; // of those, the ones whose error-log line could not be kept
    {
        const std::lock_guard job(m_jobMutex);
        const bool forced = m_forceSync;
        try {
            if (forced) {
                const auto lock = m_dataModule.LockPrintCfg();
                qrx::SqliteQuery& query = m_dataModule.Query_Print;
                query.close();
                query.setSql(QStringLiteral("delete from printcfg"));
                query.setParams({});
                query.execSql();
            }
            m_styleList.checkActive();
            for (m_styleList.first(); !m_styleList.eof(); m_styleList.next()) {
                const QString fileName = m_styleList.asString(QStringLiteral("PrintFile"));
                const LocalStyle local = findLocal(QStringLiteral("PrintFile"), fileName);
                if (!needsSync(local))
                    continue;
                if (const FileOutcome outcome = DownloadStyleFile(m_client, fileName); !outcome) {
                    ++failed; // the row stays as it was, so the next synchronisation tries the style again
                    unlogged += outcome.logged ? 0 : 1;
                    continue;
                }
                if (local.found)
                    updateLocal(local);
                else
                    appendLocal();
            }
        } catch (...) {
            const QString message = qrx::exceptionMessage(std::current_exception());
            WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kSyncLogCode, message);
            result = QStringLiteral("同步失败！详细信息：") + message; // the box itself gives the details
        }
    }
    m_ui.ShowWaitOverlay(false, QString());
    if (result.isEmpty()) {
        // "同步成功！" only when every style was installed; the count shows what is still to be synchronised.
        result = SyncOutcomeText(failed, unlogged, ErrorLogFolder());
        StartRefreshSyncableCount();
    }
    m_ui.ShowInfoMessage(result);
}

QString StyleSync::SyncOutcomeText(int failed, int unlogged, const QString& errorLogFolder) {
    if (failed == 0)
        return QStringLiteral("同步成功！");
    if (unlogged == 0)
        return QStringLiteral("同步完成，其中%1个打印样式未能同步，详细信息请查看错误日志（%2）！")
            .arg(failed)
            .arg(QDir::toNativeSeparators(errorLogFolder));
    return QStringLiteral("同步完成，其中%1个打印样式未能同步；错误日志无法写入（%2），详细信息未能保存！")
        .arg(failed)
        .arg(QDir::toNativeSeparators(errorLogFolder));
}

void StyleSync::appendLocal() {
    const qrx::MemTable& s = m_styleList;
    const QString postText = s.asString(QStringLiteral("postdatetime"));
    const QVariantList values{
        s.asLargeInt(QStringLiteral("RecID")),
        s.asString(QStringLiteral("stylename")),
        s.asString(QStringLiteral("DefaultName")),
        s.asString(QStringLiteral("MydefineName")),
        s.asString(QStringLiteral("PrintFile")),
        s.asLargeInt(QStringLiteral("curno")),
        s.asLargeInt(QStringLiteral("flag1")),
        s.asLargeInt(QStringLiteral("flag2")),
        s.asLargeInt(QStringLiteral("qty")),
        s.asBoolean(QStringLiteral("defaultstyle")),
        s.asString(QStringLiteral("remark")),
        s.asString(QStringLiteral("postop")),
        s.asLargeInt(QStringLiteral("postaccountid")),
        postText.isEmpty() ? QVariant() : QVariant(postText), // an empty text clears a date-time field
    };
    const auto lock = m_dataModule.LockPrintCfg();
    qrx::SqliteQuery& query = m_dataModule.Query_Print;
    query.close();
    query.setSql(QStringLiteral("insert into printcfg (RecID, stylename, DefaultName, MydefineName, PrintFile, curno, "
                                "flag1, flag2, qty, defaultstyle, remark, postop, postaccountid, postdatetime) "
                                "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.setParams(values);
    query.execSql();
}

void StyleSync::updateLocal(const LocalStyle& local) {
    const qrx::MemTable& s = m_styleList;
    QDateTime posted = s.asDateTime(QStringLiteral("postdatetime"));
    if (!posted.isValid())
        posted = QDateTime(QDate(1899, 12, 30), QTime(0, 0)); // a missing value is the date-time 0
    const QVariantList values{
        s.asString(QStringLiteral("stylename")),
        s.asString(QStringLiteral("MydefineName")),
        s.asBoolean(QStringLiteral("defaultstyle")),
        s.asString(QStringLiteral("remark")),
        posted,
        s.asString(QStringLiteral("postop")),
        local.recId,
    };
    const auto lock = m_dataModule.LockPrintCfg();
    qrx::SqliteQuery& query = m_dataModule.Query_Print;
    query.close();
    query.setSql(QStringLiteral("update printcfg set stylename=?, MydefineName=?, defaultstyle=?, remark=?, "
                                "postdatetime=?, postop=? where RecID=?"));
    query.setParams(values);
    query.execSql();
}

StyleSync::FileOutcome StyleSync::DownloadStyleFile(qrx::Http& client, const QString& fileName) {
    try {
        const std::optional<QString> path = ResolveTemplatePath(fileName);
        if (!path)
            throw qrx::Error(QStringLiteral("打印样式文件名不合法：") + qrx::QuotedText(fileName));
        qrx::RequestEnvelope request;
        request.addNumber(QStringLiteral("accountid"), Current.CurAccountId.load())
            .addNumber(QStringLiteral("opid"), Current.CurOperatorId.load())
            .addString(QStringLiteral("fileflag"), QStringLiteral("2"))
            .addString(QStringLiteral("fileuid"), fileName);
        const auto answer = CallServer(client, QStringLiteral("AA_GetFile/"), request).answer;
        if (!answer)
            throw qrx::Error(QStringLiteral("服务器对打印样式文件 ") + qrx::QuotedText(fileName) +
                             QStringLiteral(" 的应答格式不正确"));
        const auto noContent = [&] {
            const QString said = answer->contains(QStringLiteral("msg"))
                                     ? qrx::QuotedText(answer->value(QStringLiteral("msg")))
                                     : QString();
            return qrx::Error(QStringLiteral("服务器没有返回打印样式文件 ") + qrx::QuotedText(fileName) +
                              QStringLiteral(" 的内容") +
                              (said.isEmpty() ? QString() : QStringLiteral("（") + said + QStringLiteral("）")));
        };
        const QByteArrayView content = answer->utf8View(QStringLiteral("filecontent"));
        if (content.isEmpty())
            throw noContent();
        if (!QDir().mkpath(TemplateFolder()))
            throw qrx::Error(QStringLiteral("无法创建文件夹 ") + TemplateFolder());
        // Written beside the template and renamed over it: a failed write never leaves half a template. The
        // Base64 text is decoded into the file a piece at a time, so a large template is not held twice.
        qrx::SafeFile file(*path);
        if (!file.open(QIODevice::WriteOnly))
            throw qrx::Error(QStringLiteral("无法写入文件 ") + *path + QStringLiteral("：") + file.errorString());
        if (qrx::DecodeBase64ToDevice(content, file) == 0)
            throw noContent(); // the temporary file goes with `file`
        if (!file.commit())
            throw qrx::Error(QStringLiteral("无法写入文件 ") + *path + QStringLiteral("：") + file.errorString());
        return {true, true};
    } catch (...) {
        return {false, WriteErrorLog(Current.CurAccountId, Current.CurOperatorId, kStyleFileLogCode,
                                     qrx::exceptionMessage(std::current_exception()))};
    }
}
