#pragma once

#include <QString>
#include <QTemporaryDir>

namespace qrx::test {

// A temporary program folder with fresh copies of the shipped settings databases; QRX_APPDIR points at it
// and the XDG folders (registry store, lock files) are redirected into it while it lives.
class TestFolder {
public:
    // Made inside `parent` when one is given (a small disk), else in the system's temporary folder.
    explicit TestFolder(bool withDatabases = true, const QString& parent = QString());
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Writes a file below the folder, creating its parents.
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    // Runs a statement on one of the folder's databases (test set-up only).
    void sql(const QString& database, const QString& statement) const;

    // The relative name of today's file of a daily log folder ("ErrorLog", "PrintLog").
    static QString todayLog(const QString& logFolder);
    static QString shippedDatabase(const QString& name); // the build's copy
    static QString samplesDir();                         // ../shared/samples, empty when absent
    // Why a test of the sample files must skip: empty when the samples folder holds `subfolder`, otherwise the path
    // tried and how to point the tests at the folder.
    static QString missingSamples(const QString& subfolder);

private:
    QTemporaryDir m_dir;
    QByteArray m_oldAppDir, m_oldConfig, m_oldRuntime;
};

} // namespace qrx::test
