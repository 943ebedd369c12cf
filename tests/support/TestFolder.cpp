#include "TestFolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <stdexcept>

namespace qrx::test {

TestFolder::TestFolder(bool withDatabases, const QString& parent)
    : m_dir(parent.isEmpty() ? QDir::tempPath() + QStringLiteral("/qrx-test-XXXXXX")
                             : parent + QStringLiteral("/program-XXXXXX")),
      m_oldAppDir(qgetenv("QRX_APPDIR")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    if (withDatabases)
        for (const auto* db : {"cltconcfg.db", "cltgridcfg.db", "cltprintcfg.db"})
            QFile::copy(shippedDatabase(QString::fromLatin1(db)), file(QString::fromLatin1(db)));
    QDir().mkpath(file(QStringLiteral(".config")));
    QDir().mkpath(file(QStringLiteral(".run")));
    QFile::setPermissions(file(QStringLiteral(".run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QRX_APPDIR", path().toUtf8());
    qputenv("XDG_CONFIG_HOME", file(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", file(QStringLiteral(".run")).toUtf8());
}

TestFolder::~TestFolder() {
    const auto restore = [](const char* name, const QByteArray& old) {
        if (old.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, old);
    };
    restore("QRX_APPDIR", m_oldAppDir);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_RUNTIME_DIR", m_oldRuntime);
}

void TestFolder::write(const QString& name, const QByteArray& bytes) const {
    const QString target = file(name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test file");
}

QByteArray TestFolder::read(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestFolder::sql(const QString& database, const QString& statement) const {
    sqlite3* db = nullptr;
    if (sqlite3_open(file(database).toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open a test database");
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("test statement failed: " + message);
}

QString TestFolder::todayLog(const QString& logFolder) {
    return logFolder + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".txt");
}

QString TestFolder::shippedDatabase(const QString& name) {
    return qEnvironmentVariable("QRX_PROGRAM_DIR") + QLatin1Char('/') + name;
}

QString TestFolder::samplesDir() {
    const QString dir = qEnvironmentVariable("QRX_SAMPLES_DIR");
    return !dir.isEmpty() && QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString TestFolder::missingSamples(const QString& subfolder) {
    const QString tried = QDir::cleanPath(QDir(qEnvironmentVariable("QRX_SAMPLES_DIR")).absoluteFilePath(subfolder));
    if (!qEnvironmentVariableIsEmpty("QRX_SAMPLES_DIR") && QFileInfo(tried).isDir())
        return {};
    return QStringLiteral("sample files not found: no folder %1 (the samples folder is looked for beside the "
                          "checkout, ../shared/samples; set QRX_SAMPLES_DIR to the samples folder to run this test)")
        .arg(tried);
}

} // namespace qrx::test
