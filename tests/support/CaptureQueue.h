#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace qrx::test {

// A CUPS queue of one test: a raw queue on the project's capture backend (installed by scripts/start-cups), which
// keeps every job it is given in a folder of the queue's own, so that tests running side by side do not see each
// other's jobs and may refuse jobs without stopping anyone else's printing. Made with lpadmin (root), removed with
// its folder when the object ends.
class CaptureQueue {
public:
    struct Job {
        QString pdf;
        QMap<QString, QString> info; // job, user, title, copies, options
    };

    // On this machine's scheduler, or on another one ("127.0.0.1:port", see PrivateScheduler).
    explicit CaptureQueue(QString server = {});
    ~CaptureQueue();
    CaptureQueue(const CaptureQueue&) = delete;
    CaptureQueue& operator=(const CaptureQueue&) = delete;

    // Where the queue's backend sends its jobs.
    enum class Device {
        Capture, // kept in folder()
        Failing, // the backend exits 1 for every job (it cannot make its folder), as a broken printer's does
    };
    // Adds the queue, accepting jobs; false, with the reason in error(), where that cannot be done here.
    bool create(Device device = Device::Capture);
    QString name() const { return m_name; }
    QString folder() const { return m_folder; }
    QString error() const { return m_error; }

    // cupsaccept / cupsreject.
    bool setAccepting(bool accepting);
    // Points the queue at another device (lpadmin -v), keeping its jobs and settings.
    bool setDevice(Device device);
    // cupsenable / cupsdisable (a disabled queue holds its jobs).
    bool setEnabled(bool enabled);
    // printer-error-policy: "stop-printer" (CUPS's default), "abort-job", "retry-job"…
    bool setErrorPolicy(const QString& policy);
    // lpstat -o: the ids of the queue's jobs that have not finished.
    QStringList pendingJobs();
    // The jobs the backend has kept so far, oldest first.
    QList<Job> jobs() const;
    // The text of a job's document (pdftotext).
    static QString text(const Job& job);

private:
    bool run(const QString& tool, const QStringList& arguments);
    QString deviceUri(Device device) const;

    QString m_server;
    QString m_name;
    QString m_folder;
    QString m_error;
    bool m_created = false;
};

} // namespace qrx::test
