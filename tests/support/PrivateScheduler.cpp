#include "PrivateScheduler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qrx::test {
namespace {

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binding port 0 lets the kernel pick a free port; cupsd takes it over right after.
quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool answers(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

} // namespace

PrivateScheduler::~PrivateScheduler() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
}

QString PrivateScheduler::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool PrivateScheduler::start() {
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty()) {
        m_error = QStringLiteral("cupsd is not installed");
        return false;
    }
    if (!m_dir.isValid() || (m_port = freePort()) == 0) {
        m_error = QStringLiteral("no temporary folder or free port");
        return false;
    }
    const QDir root(m_dir.path());
    for (const char* sub : {"spool", "cache", "state", "tmp", "log"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    const QByteArray path = m_dir.path().toUtf8();
    const bool written =
        writeFile(root.filePath(QStringLiteral("cupsd.conf")),
                  "Listen 127.0.0.1:" + QByteArray::number(m_port) +
                      "\nBrowsing No\nDefaultAuthType None\nLogLevel warn\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                      "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                      "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n") &&
        writeFile(root.filePath(QStringLiteral("cups-files.conf")),
                  "ServerRoot " + path + "\nRequestRoot " + path + "/spool\nCacheDir " + path + "/cache\nStateDir " +
                      path + "/state\nTempDir " + path + "/tmp\nErrorLog " + path + "/log/error_log\nAccessLog " +
                      path + "/log/access_log\nPageLog " + path + "/log/page_log\n");
    if (!written) {
        m_error = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root.filePath(QStringLiteral("cupsd.conf")),
                            QStringLiteral("-s"), root.filePath(QStringLiteral("cups-files.conf"))});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cupsd did not start: ") + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (answers(m_port))
            return true;
        QThread::msleep(100);
    }
    QFile log(root.filePath(QStringLiteral("log/error_log")));
    m_error = QStringLiteral("cupsd did not come up on ") + address() +
              (log.open(QIODevice::ReadOnly) ? QStringLiteral(": ") + QString::fromUtf8(log.readAll()) : QString());
    return false;
}

QProcessEnvironment PrivateScheduler::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), address());
    environment.insert(QStringLiteral("CUPS_SERVERROOT"), m_dir.path()); // its lpoptions (none), not /etc/cups's
    environment.insert(QStringLiteral("HOME"), m_dir.path());            // no ~/.cups/lpoptions either
    environment.remove(QStringLiteral("PRINTER"));
    environment.remove(QStringLiteral("LPDEST"));
    return environment;
}

} // namespace qrx::test
