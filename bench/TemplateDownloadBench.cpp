// Peak memory of one template download ("AA_GetFile/" to a file in the Print folder) against the reference server,
// which runs as its own process so that only the client's memory is measured. The template is generated here
// (random bytes, default 32 MB, the largest template the report engine reads; the first argument gives another
// size in MB); the file written is checked against it byte for byte (SHA-256).
//
//     bench/TemplateDownloadBench [MB]
#include "core/AppState.h"
#include "core/StyleSync.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(name)),
                                QRegularExpression::MultilineOption);
    const auto match = re.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The SHA-256 of a file, read a piece at a time.
QByteArray sha256Of(const QString& path) {
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return hash.result();
}

// Starts the peak (VmHWM) afresh from the present size.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 32; // the largest template read
    const qint64 size = megabytes * 1024 * 1024;

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("templates")));
    QDir().mkpath(dir.filePath(QStringLiteral("program/Print")));
    {
        QFile big(dir.filePath(QStringLiteral("templates/big.fr3")));
        if (!big.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < size; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            big.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(QRX_BENCH_SERVER),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                  dir.filePath(QStringLiteral("srv.db")), QStringLiteral("--templates"),
                  dir.filePath(QStringLiteral("templates"))});
    QByteArray banner;
    while (!banner.contains('\n') && server.waitForReadyRead(30000))
        banner += server.readAllStandardOutput();
    const auto port =
        QRegularExpression(QStringLiteral("listening 127\\.0\\.0\\.1:(\\d+)")).match(QString::fromLatin1(banner));
    if (!port.hasMatch()) {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }

    Program.AppDir = dir.filePath(QStringLiteral("program"));
    Server.SrvBaseUrl = QStringLiteral("http://127.0.0.1:%1/QRXSrv/5.0/TServerMethods1/").arg(port.captured(1));
    qrx::Http client;
    const qint64 before = statusKiB("VmRSS");
    const bool peakReset = resetPeak();
    const bool ok = StyleSync::DownloadStyleFile(client, QStringLiteral("big.fr3")).written;
    const qint64 peak = statusKiB("VmHWM");
    server.kill();
    server.waitForFinished();

    const QString writtenPath = dir.filePath(QStringLiteral("program/Print/big.fr3"));
    const qint64 written = QFileInfo(writtenPath).size();
    // The file written must hold the template's bytes, not only as many of them.
    const QByteArray sent = sha256Of(dir.filePath(QStringLiteral("templates/big.fr3")));
    const bool same = ok && !sent.isEmpty() && sha256Of(writtenPath) == sent;
    const double templateMiB = double(size) / (1024 * 1024);
    const double peakMiB = double(peak - before) / 1024;
    std::printf("template %.0f MiB, download %s (%lld bytes written, %s)\n", templateMiB, ok ? "succeeded" : "FAILED",
                static_cast<long long>(written), same ? "the same bytes (SHA-256)" : "NOT THE SAME BYTES");
    std::printf("resident before %.1f MiB, peak %s %.1f MiB above it = %.2f x the template\n", double(before) / 1024,
                peakReset ? "of the download" : "of the process (peak reset unavailable)", peakMiB,
                peakMiB / templateMiB);
    return ok && same ? 0 : 1;
}
