#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qrx::test {

// Runs the reference server (qrxsrv) on a free port of 127.0.0.1 for one test. Its database lives in a
// temporary folder of its own (fresh demo data) unless the arguments name one with --db. The process ends
// with the object. The server's log (stderr) goes to the test's stderr.
class ServerProcess {
public:
    explicit ServerProcess(QStringList arguments = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Sends the server's log to a file instead of the test's stderr; before start().
    void setLogFile(const QString& path) { m_logFile = path; }
    // Starts the server and waits until it reports its port; false, with the reason in error(), otherwise.
    bool start();
    void stop();
    bool running() const { return m_process.state() == QProcess::Running; }

    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    // The address of a server method, e.g. methodUrl("AA_LinkSrv/").
    QString methodUrl(const QString& method, const QString& version = QStringLiteral("5.0")) const;
    QString databasePath() const { return m_databasePath; }
    QString error() const { return m_error; }

    // The qrxsrv binary: $QRXSRV_BINARY, else the one this build made.
    static QString binaryPath();

private:
    QStringList m_arguments;
    QTemporaryDir m_dir;
    QString m_databasePath;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QString m_logFile;
};

} // namespace qrx::test
