#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace qrx::test {

// A CUPS scheduler of one test on a free port of 127.0.0.1, with its own configuration, spool and queues and no
// default destination, so that a test can shape the printers a program sees without touching the machine's
// scheduler. Needs root (cupsd, the capture backend). The scheduler ends with the object.
class PrivateScheduler {
public:
    PrivateScheduler() = default;
    ~PrivateScheduler();
    PrivateScheduler(const PrivateScheduler&) = delete;
    PrivateScheduler& operator=(const PrivateScheduler&) = delete;

    // Starts cupsd and waits until it answers; false, with the reason in error(), otherwise.
    bool start();
    QString address() const; // "127.0.0.1:PORT", for CaptureQueue and CUPS_SERVER
    QString error() const { return m_error; }
    // An environment in which libcups talks to this scheduler only: no LPDEST/PRINTER, no lpoptions defaults.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace qrx::test
