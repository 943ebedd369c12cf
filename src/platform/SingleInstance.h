#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace qrx {

// The named single-instance lock: a lock file named by the title, released by the system when the process ends.
class SingleInstance {
public:
    enum class Result {
        Acquired,      // this object now holds the lock
        HeldElsewhere, // a live process holds it
        Failed,        // the lock file could not be made; failureReason() says why
    };

    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result acquire();
    // Why the last acquire() failed, in Chinese for the operator (names the lock file).
    const QString& failureReason() const { return m_failureReason; }
    const QString& path() const { return m_path; }
    static QString lockPath(const QString& name);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QString m_failureReason;
};

} // namespace qrx
