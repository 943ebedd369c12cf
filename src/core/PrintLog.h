#pragma once

#include "core/RunLogKind.h"

#include <QDateTime>
#include <QString>
#include <array>

// The daily print log "<AppDir>/PrintLog/yyyy-mm-dd.txt": UTF-16LE, FF FE before every line.
// texts: the row's caption and its six column texts.
QString PrintLogLine(const std::array<QString, 7>& texts);
// Appends one line; a failure loses the line without a report.
void WritePrintLog(const QString& line);

class RunLogModel;

// One run-log entry, on the user-interface thread: a new row at the top, or for a check entry the "检测" row already
// there updated in place, with the bill, account and channel texts as they stand now. A new row also writes its
// print-log line. Returns the row, or -1 after a failure, which goes to the error log (the row stays as far as it
// was made); never raises.
int AddRunLogEntry(RunLogModel& runLog, RunLogKind kind, const QString& message);

// The run log's time text: "yyyy-mm-dd hh:mm:ss", the date alone at exactly midnight.
QString RunLogTimeText(const QDateTime& time);

// "已运行时间：" + days + "天" + hours + "小时" + minutes + "分" + seconds + "秒"
QString UptimeText(const QDateTime& start, const QDateTime& now);
