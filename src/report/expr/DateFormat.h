#pragma once

// FormatDateTime patterns: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes after an hour), yy yyyy, h hh,
// n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" and ":" separators, '...' and "..." literals.
// Names are those of the stations' Chinese locale; date and time formats are the program's pinned ones.

#include <QDateTime>
#include <QString>

namespace qrx::report {

QString FormatDateTime(const QString& pattern, const QDateTime& value);

QString DateToText(const QDateTime& value);     // "yyyy-mm-dd"
QString TimeToText(const QDateTime& value);     // "hh:mm:ss"
QString DateTimeToText(const QDateTime& value); // date, then the time unless it is midnight

} // namespace qrx::report
