#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace qrx {

// The named single-instance lock: a lock file named by the title, released by the system when the process ends.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this object now holds the lock; false when another holder already has it.
    bool acquire();
    static QString lockPath(const QString& name);

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace qrx
