#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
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

SingleInstance::SingleInstance(const QString& name)
    : m_path(lockPath(name)), m_lock(std::make_unique<QLockFile>(m_path)) {
    m_lock->setStaleLockTime(0); // only a dead holder makes the lock stale
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Result SingleInstance::acquire() {
    m_failureReason.clear();
    if (m_lock->isLocked() || m_lock->tryLock(0))
        return Result::Acquired;
    const auto fail = [this](const QString& why) {
        m_failureReason = QStringLiteral("无法创建单实例锁文件 ") + m_path + QStringLiteral("：") + why;
        return Result::Failed;
    };
    const QFileInfo info(m_path);
    // Only a readable lock of a live process means another instance runs; anything else in the way is a fault.
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("该位置已有同名的文件夹或其他非普通文件。"));
    switch (m_lock->error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host, app;
        if (m_lock->getLockInfo(&pid, &host, &app))
            return Result::HeldElsewhere;
        return fail(QStringLiteral("锁文件已存在但无法读取。"));
    }
    case QLockFile::PermissionError:
        return fail(QStringLiteral("没有在该文件夹中创建文件的权限。"));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return fail(QStringLiteral("未知错误。"));
}

} // namespace qrx
