#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace qrx::test {

namespace {
constexpr int kStartTimeoutMs = 15000;
}

ServerProcess::ServerProcess(QStringList arguments) : m_arguments(std::move(arguments)) {
    const int db = int(m_arguments.indexOf(QStringLiteral("--db")));
    if (db >= 0 && db + 1 < m_arguments.size()) {
        m_databasePath = m_arguments.at(db + 1);
    } else {
        m_databasePath = m_dir.filePath(QStringLiteral("qrxsrv.db"));
        m_arguments << QStringLiteral("--db") << m_databasePath;
    }
}

ServerProcess::~ServerProcess() {
    stop();
}

QString ServerProcess::binaryPath() {
    const QString fromEnv = qEnvironmentVariable("QRXSRV_BINARY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStringLiteral(QRX_SERVER_BINARY);
}

bool ServerProcess::start() {
    const QString binary = binaryPath();
    if (binary.isEmpty() || !QFileInfo(binary).isExecutable()) {
        m_error = QStringLiteral("qrxsrv binary not found: ") + binary;
        return false;
    }
    m_process.setProgram(binary);
    // A full pipe would block the server, so its log is forwarded or goes to a file.
    m_process.setProcessChannelMode(m_logFile.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
    if (!m_logFile.isEmpty())
        m_process.setStandardErrorFile(m_logFile);
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + m_arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("qrxsrv did not start: ") + m_process.errorString();
        return false;
    }
    // The first line on stdout is "listening 127.0.0.1:PORT".
    static const QRegularExpression listening(QStringLiteral(R"(^listening 127\.0\.0\.1:(\d+))"));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired() ||
            !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            m_error = QStringLiteral("qrxsrv gave no port (see its output above)");
            stop();
            return false;
        }
    }
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_process.readLine()));
    if (!match.hasMatch()) {
        m_error = QStringLiteral("unexpected first line from qrxsrv");
        stop();
        return false;
    }
    m_port = quint16(match.captured(1).toUInt());
    return true;
}

void ServerProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ServerProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString ServerProcess::methodUrl(const QString& method, const QString& version) const {
    return baseUrl() + QStringLiteral("/QRXSrv/") + version + QStringLiteral("/TServerMethods1/") + method;
}

} // namespace qrx::test
