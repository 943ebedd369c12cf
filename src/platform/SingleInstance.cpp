#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace qrx {

QString SingleInstance::lockPath(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // The title may hold characters a file name cannot; a hash keeps one lock per title.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return dir + QStringLiteral("/qrx-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

SingleInstance::SingleInstance(const QString& name) : m_lock(std::make_unique<QLockFile>(lockPath(name))) {
    m_lock->setStaleLockTime(0); // only a dead holder makes the lock stale
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire() {
    return m_lock->isLocked() || m_lock->tryLock(0);
}

} // namespace qrx
