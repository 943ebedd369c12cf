#include "core/shared/ErrorLog.h"

#include "core/AppState.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <mutex>

namespace {
std::mutex g_logMutex;
}

QString EscapeLogText(const QString& text) {
    const auto needsEscape = [](char16_t c) {
        return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return needsEscape(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!needsEscape(c))
            out += ch;
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else
            out += (c < 0x100 ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                   QString::number(uint(c), 16).toUpper().rightJustified(c < 0x100 ? 2 : 4, QLatin1Char('0'));
    }
    return out;
}

QString ErrorLogLine(const QString& time, int accountValue, int operatorValue, const QString& code,
                     const QString& message) {
    return QLatin1Char('[') + time + QStringLiteral("] [") + code + QStringLiteral("] [0_") +
           QString::number(accountValue) + QLatin1Char('_') + QString::number(operatorValue) + QStringLiteral("] ") +
           EscapeLogText(message) + QStringLiteral("\r\n");
}

bool AppendUtf16Line(const QString& folder, const QString& fileName, const QString& line) {
    try {
        std::lock_guard lock(g_logMutex);
        if (!QDir().mkpath(folder))
            return false;
        QByteArray bytes("\xFF\xFE", 2);
        bytes.reserve(2 + line.size() * 2);
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            bytes.append(char(u & 0xFF));
            bytes.append(char(u >> 8));
        }
        // Whole lines only: a disk that fills up mid-line leaves the log as it was.
        return qrx::AppendToFileWhole(folder + QLatin1Char('/') + fileName, bytes);
    } catch (...) {
        return false;
    }
}

QString ErrorLogFolder() {
    return Program.AppDir.get() + QStringLiteral("/ErrorLog");
}

bool WriteErrorLog(int accountValue, int operatorValue, const QString& code, const QString& message) {
    try {
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QString line = ErrorLogLine(time, accountValue, operatorValue, code, message);
        const QString fileName = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
        return AppendUtf16Line(ErrorLogFolder(), fileName, line);
    } catch (...) {
        return false; // the error log never raises: a lost entry is all that happens
    }
}

bool WriteErrorLog(int accountValue, const QString& code, const QString& message) {
    return WriteErrorLog(accountValue, 0, code, message);
}

bool WriteErrorLog(const QString& code, const QString& message) {
    return WriteErrorLog(-1, -1, code, message);
}
