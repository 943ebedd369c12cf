// qrxsrv: the reference back-office server and vendor web server, listening on 127.0.0.1 only.
#include "BackOfficeServer.h"
#include "platform/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

namespace {

int intOption(const QCommandLineParser& parser, const QString& name, int fallback) {
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "qrxsrv: --%s needs a number\n", qPrintable(name));
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char* argv[]) {
    // Each of the many workers would otherwise keep a heap of its own, and with it what large requests left free.
    mallopt(M_ARENA_MAX, 2);
    // Idle connections cost only a descriptor each; the usual soft limit of 1024 would refuse the thousandth.
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < descriptors.rlim_max) {
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrxsrv"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference back-office server for the QRX print client."));
    parser.addHelpOption();
    const auto option = [&parser](const char* name, const char* help, const char* valueName = nullptr,
                                  const char* fallback = nullptr) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
                                            valueName ? QString::fromLatin1(valueName) : QString(),
                                            fallback ? QString::fromLatin1(fallback) : QString()));
    };
    option("port", "Port on 127.0.0.1; 0 picks a free one.", "port", "0");
    option("db", "The server's SQLite database; created with demo data when missing.", "file", "qrxsrv.db");
    option("files", "Root of the served files (templates/, pictures/, update/).", "dir", QRXSRV_DEFAULT_FILES);
    option("templates", "Folder of the print-style templates (default <files>/templates).", "dir");
    option("pictures", "Folder of the pictures (default <files>/pictures).", "dir");
    option("update-dir", "Folder holding cltupdate.exe (default <files>/update).", "dir");
    option("verify-code", "Verification code the connection test expects (default empty).", "code");
    option("cloud", "Answer as a cloud server (the client then logs in to the account set).");
    option("cloud-code", "Access code of the cloud account set; without it every login is refused.", "code");
    option("cloud-account", "Account set the access code opens.", "id", "1");
    option("stopped", "Answer that the server's service has not been started.");
    option("path-version", "Serve only this version segment of the address (default any).", "version");
    option("srv-version", "Software version number reported by the connection test.", "n", "5");
    option("update-number", "Update number offered in clt.ini.", "n", "24");
    option("update-title", "Build text offered in clt.ini.", "text", "20240501");
    option("hold-seconds", "Longest hold of a method call while answers are stopped.", "n", "60");
    parser.process(app);

    qrxsrv::ServerSettings settings;
    const QString files = parser.value(QStringLiteral("files"));
    const auto folder = [&](const char* name, const char* sub) {
        const QString given = parser.value(QString::fromLatin1(name));
        return QDir(given.isEmpty() ? files + QLatin1Char('/') + QLatin1String(sub) : given).absolutePath();
    };
    settings.templatesDir = folder("templates", "templates");
    settings.picturesDir = folder("pictures", "pictures");
    settings.updateDir = folder("update-dir", "update");
    settings.verifyCode = parser.value(QStringLiteral("verify-code"));
    settings.cloud = parser.isSet(QStringLiteral("cloud"));
    settings.cloudCode = parser.value(QStringLiteral("cloud-code"));
    settings.cloudAccountId = intOption(parser, QStringLiteral("cloud-account"), 1);
    settings.serviceStarted = !parser.isSet(QStringLiteral("stopped"));
    settings.pathVersion = parser.value(QStringLiteral("path-version"));
    settings.srvVersion = intOption(parser, QStringLiteral("srv-version"), 5);
    settings.updateNumber = intOption(parser, QStringLiteral("update-number"), 24);
    settings.updateTitle = parser.value(QStringLiteral("update-title"));
    settings.holdSeconds = intOption(parser, QStringLiteral("hold-seconds"), 60);
    for (const QString& dir : {settings.templatesDir, settings.picturesDir})
        if (!QDir(dir).exists())
            std::fprintf(stderr, "qrxsrv: folder %s does not exist\n", qPrintable(dir));

    try {
        qrxsrv::ServerDatabase database(parser.value(QStringLiteral("db")));
        qrxsrv::BackOfficeServer server(database, settings);
        const int port = server.bind(intOption(parser, QStringLiteral("port"), 0));
        if (port <= 0) {
            std::fprintf(stderr, "qrxsrv: cannot listen on 127.0.0.1:%s\n",
                         qPrintable(parser.value(QStringLiteral("port"))));
            return 1;
        }
        std::printf("listening 127.0.0.1:%d\n", port);
        std::fflush(stdout);
        return server.run() ? 0 : 1;
    } catch (const qrx::Error& e) {
        std::fprintf(stderr, "qrxsrv: %s\n", qPrintable(e.message()));
        return 1;
    }
}
