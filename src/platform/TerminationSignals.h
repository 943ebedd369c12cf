#pragma once

#include <QObject>

class QSocketNotifier;

namespace qrx {

// SIGTERM (logout, shutdown, kill) and SIGINT (Ctrl+C) as a Qt signal on the thread that made the object, so that
// the program can end through its own orderly exit instead of dying where it stands. The handler only writes a
// byte into a pipe (all a signal handler may safely do); a socket notifier reads it in the event loop. One object
// per process; its end restores the default handling.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or the handlers could not be set up (the default handling then stays).
    bool installed() const { return m_installed; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace qrx
