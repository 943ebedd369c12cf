#pragma once

#include <QString>

// Appends one line to the day's error log "<AppDir>/ErrorLog/yyyy-mm-dd.txt" (UTF-16LE, FF FE before every
// line). Never raises; safe from any thread (appends are serialised). False when the line could not be kept
// (a folder that cannot be written, a full disk).
bool WriteErrorLog(int accountValue, int operatorValue, const QString& code, const QString& message);
bool WriteErrorLog(int accountValue, const QString& code, const QString& message); // operator value 0
bool WriteErrorLog(const QString& code, const QString& message);                   // -1 and -1

// The folder of the daily error logs.
QString ErrorLogFolder();

// Text for one log line: control characters (CR, LF, NUL, tab, ...) and Unicode line separators are written as
// escapes ("\n", "\x00", "\u2028"), so that text from the server can neither split a line nor forge one.
QString EscapeLogText(const QString& text);

// The line as written, without the byte-order mark; the message is escaped.
QString ErrorLogLine(const QString& time, int accountValue, int operatorValue, const QString& code,
                     const QString& message);

// Appends UTF-16LE text preceded by FF FE to a file, creating its folder; shared with the print log.
// Returns false when nothing could be written. Serialised by one lock for the whole program.
bool AppendUtf16Line(const QString& folder, const QString& fileName, const QString& line);
