#include "ErrorLog.h"

#include "AppState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <mutex>

namespace {
std::mutex g_logMutex;
}

QString ErrorLogLine(const QString& time, int accountValue, int operatorValue, const QString& code,
                     const QString& message) {
    return QLatin1Char('[') + time + QStringLiteral("] [") + code + QStringLiteral("] [0_") +
           QString::number(accountValue) + QLatin1Char('_') + QString::number(operatorValue) + QStringLiteral("] ") +
           message + QStringLiteral("\r\n");
}

bool AppendUtf16Line(const QString& folder, const QString& fileName, const QString& line) {
    try {
        std::lock_guard lock(g_logMutex);
        if (!QDir().mkpath(folder))
            return false;
        QFile file(folder + QLatin1Char('/') + fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        QByteArray bytes("\xFF\xFE", 2);
        bytes.reserve(2 + line.size() * 2);
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            bytes.append(char(u & 0xFF));
            bytes.append(char(u >> 8));
        }
        return file.write(bytes) == bytes.size();
    } catch (...) {
        return false;
    }
}

void WriteErrorLog(int accountValue, int operatorValue, const QString& code, const QString& message) {
    try {
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QString line = ErrorLogLine(time, accountValue, operatorValue, code, message);
        const QString folder = AppDir.get() + QStringLiteral("/ErrorLog");
        const QString fileName = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
        AppendUtf16Line(folder, fileName, line);
    } catch (...) {
        // The error log never raises: a lost entry is all that happens.
    }
}

void WriteErrorLog(int accountValue, const QString& code, const QString& message) {
    WriteErrorLog(accountValue, 0, code, message);
}

void WriteErrorLog(const QString& code, const QString& message) {
    WriteErrorLog(-1, -1, code, message);
}
