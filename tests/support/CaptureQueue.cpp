#include "CaptureQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>

namespace qrx::test {

namespace {

QString captureRoot() {
    const QString configured = qEnvironmentVariable("QRX_CAPTURE_DIR");
    return configured.isEmpty() ? QStringLiteral("/var/spool/qrx-capture") : configured;
}

QString tool(const QString& name) {
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty()
               ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
               : found;
}

} // namespace

CaptureQueue::CaptureQueue(QString server) : m_server(std::move(server)) {
    static std::atomic<int> count{0};
    m_name = QStringLiteral("QRX_TEST_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
    m_folder = captureRoot() + QLatin1Char('/') + m_name;
}

CaptureQueue::~CaptureQueue() {
    if (m_created)
        run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
    QDir(m_folder).removeRecursively();
}

bool CaptureQueue::run(const QString& name, const QStringList& arguments) {
    const QString program = tool(name);
    if (program.isEmpty()) {
        m_error = name + QStringLiteral(" is not installed");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, m_server.isEmpty() ? arguments : QStringList{QStringLiteral("-h"), m_server} + arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = name + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                  QString::fromUtf8(process.readAll()).trimmed();
        return false;
    }
    return true;
}

bool CaptureQueue::create(Device device) {
    if (!QFile::exists(QStringLiteral("/usr/lib/cups/backend/qrx-capture"))) {
        m_error = QStringLiteral("the qrx-capture backend is not installed (run scripts/start-cups as root)");
        return false;
    }
    // No driver: a raw queue hands the backend the job exactly as the program sent it.
    m_created = run(QStringLiteral("lpadmin"),
                    {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"), deviceUri(device)});
    return m_created && setAccepting(true);
}

bool CaptureQueue::setAccepting(bool accepting) {
    return run(accepting ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject"), {m_name});
}

QString CaptureQueue::deviceUri(Device device) const {
    // The failing device is a path under a file: the backend cannot make its folder there and exits 1.
    return QStringLiteral("qrx-capture:") +
           (device == Device::Failing ? QStringLiteral("/dev/null/failing") : m_folder);
}

bool CaptureQueue::setDevice(Device device) {
    return run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), m_name, QStringLiteral("-v"), deviceUri(device)});
}

bool CaptureQueue::setEnabled(bool enabled) {
    return run(enabled ? QStringLiteral("cupsenable") : QStringLiteral("cupsdisable"), {m_name});
}

bool CaptureQueue::setErrorPolicy(const QString& policy) {
    return run(QStringLiteral("lpadmin"),
               {QStringLiteral("-p"), m_name, QStringLiteral("-o"), QStringLiteral("printer-error-policy=") + policy});
}

QStringList CaptureQueue::pendingJobs() {
    QProcess process;
    process.start(tool(QStringLiteral("lpstat")),
                  (m_server.isEmpty() ? QStringList{} : QStringList{QStringLiteral("-h"), m_server}) +
                      QStringList{QStringLiteral("-o"), m_name});
    process.waitForFinished(30000);
    QStringList ids;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            ids << line.section(QLatin1Char(' '), 0, 0);
    }
    return ids;
}

QList<CaptureQueue::Job> CaptureQueue::jobs() const {
    QList<Job> out;
    const QDir dir(m_folder);
    for (const QFileInfo& pdf :
         dir.entryInfoList({QStringLiteral("job-*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        Job job{pdf.filePath(), {}};
        QFile info(dir.filePath(pdf.completeBaseName() + QStringLiteral(".info")));
        if (info.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : info.readAll().split('\n')) {
                const qsizetype eq = line.indexOf('=');
                if (eq > 0)
                    job.info.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
            }
        }
        out << job;
    }
    return out;
}

QString CaptureQueue::text(const Job& job) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {job.pdf, QStringLiteral("-")});
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace qrx::test
