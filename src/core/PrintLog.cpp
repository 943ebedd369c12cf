#include "core/PrintLog.h"

#include "core/AppState.h"
#include "core/RunLogModel.h"
#include "core/shared/ErrorLog.h"
#include "platform/Error.h"

#include <algorithm>

QString PrintLogLine(const std::array<QString, 7>& texts) {
    // Bill numbers and style names come from the server: they must not split a line or a column.
    std::array<QString, 7> t;
    std::transform(texts.begin(), texts.end(), t.begin(), EscapeLogText);
    const QChar tab = QLatin1Char('\t');
    return QStringLiteral("状态：") + t[0] + tab + QStringLiteral("类别：") + t[1] + tab +
           QStringLiteral("单号/编号：") + t[2] + tab + QStringLiteral("时间：") + t[3] + tab +
           QStringLiteral("账套：") + t[4] + tab + QStringLiteral("通道：") + t[5] + tab + QStringLiteral("说明：") +
           t[6] + QStringLiteral("\r\n");
}

void WritePrintLog(const QString& line) {
    AppendUtf16Line(Program.AppDir.get() + QStringLiteral("/PrintLog"),
                    QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"), line);
}

int AddRunLogEntry(RunLogModel& runLog, RunLogKind kind, const QString& message) {
    try {
        const int found = kind == RunLogKind::Check ? runLog.findCaption(QStringLiteral("检测")) : -1;
        const QString now = RunLogTimeText(QDateTime::currentDateTime());
        if (found >= 0) {
            RunLogModel::Row entry = runLog.row(found);
            entry.texts = {entry.texts[0], QString(), QString(), now, QString(), QString(), message};
            runLog.updateRow(found, entry);
            return found;
        }
        RunLogModel::Row entry;
        const int picture = RunLogModel::statusPicture(kind);
        entry.picture = picture < 0 ? 0 : picture;
        entry.texts = {RunLogModel::statusText(kind) + QLatin1Char('[') + QString::number(runLog.rowCount() + 1) +
                           QLatin1Char(']'),
                       Current.CurBillType.get(),
                       Current.CurBillCode.get(),
                       now,
                       Current.CurAccountName.get(),
                       Current.CurChannelName.get(),
                       message};
        runLog.insertTop(entry);
        WritePrintLog(PrintLogLine(entry.texts));
        return 0;
    } catch (...) {
        WriteErrorLog(Current.CurAccountId, -1, QStringLiteral("Lv_10000"),
                      qrx::exceptionMessage(std::current_exception()));
        return -1;
    }
}

QString RunLogTimeText(const QDateTime& time) {
    if (time.time() == QTime(0, 0))
        return time.toString(QStringLiteral("yyyy-MM-dd"));
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString UptimeText(const QDateTime& start, const QDateTime& now) {
    const qint64 ms = std::max<qint64>(0, start.msecsTo(now));
    const qint64 days = ms / 86400000;
    const qint64 rest = ms % 86400000 / 1000;
    return QStringLiteral("已运行时间：") + QString::number(days) + QStringLiteral("天") +
           QString::number(rest / 3600) + QStringLiteral("小时") + QString::number(rest / 60 % 60) +
           QStringLiteral("分") + QString::number(rest % 60) + QStringLiteral("秒");
}
