#include "platform/SafeFile.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qrx {

namespace {

// The reason of a failed system call as the operator reads it.
QString reasonOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("文件系统只读");
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

mode_t modeOf(QFileDevice::Permissions p) {
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto& [permission, bit] : bits)
        if (p.testFlag(permission))
            mode |= bit;
    return mode;
}

// Writes all bytes at the file position (or at offset when it is not negative), retrying interrupted calls.
bool writeAll(int fd, const char* data, qint64 size, off_t offset = -1) {
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

// Flushes a folder's entries (a rename) to the disk; file systems that cannot do so for folders are let be.
int syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return result;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

Error writeError(const QString& path, const QString& reason) {
    return Error(QStringLiteral("无法写入文件 %1：%2").arg(path, reason));
}

} // namespace

SafeFile::SafeFile(QString path, std::optional<QFileDevice::Permissions> permissions)
    : m_path(std::move(path)), m_target(m_path), m_permissions(permissions) {}

SafeFile::~SafeFile() {
    discard();
}

bool SafeFile::open(OpenMode openMode) {
    if (isOpen() || m_fd >= 0 || (openMode & ~(WriteOnly | Truncate | Unbuffered)) != 0 || !(openMode & WriteOnly)) {
        setErrorString(QStringLiteral("无效的打开方式"));
        return false;
    }
    m_failed = false;
    const QFileInfo info(m_path);
    m_target = info.isSymLink() ? (info.exists() ? info.canonicalFilePath() : info.symLinkTarget()) : m_path;
    const QFileInfo target(m_target);

    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(m_target).constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) {
        setErrorString(QStringLiteral("不是普通文件"));
        return false;
    }
    const mode_t mode = m_permissions ? modeOf(*m_permissions) : existed ? (old.st_mode & 07777) : 0666;

    const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".new-");
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_tempName = QFile::encodeName(stem + QString::number(QRandomGenerator::global()->generate(), 36));
        // A new file gets 0666 less the umask from the system; a given or kept mode is set exactly below.
        m_fd = ::open(m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        setErrorString(QStringLiteral("无法创建临时文件（%1）").arg(reasonOf(errno)));
        m_tempName.clear();
        return false;
    }
    if (m_permissions || existed) {
        if (existed && ::geteuid() == 0)
            (void)::fchown(m_fd, old.st_uid, old.st_gid); // keep the owner; a refusal leaves ours
        if (::fchmod(m_fd, mode) != 0) {
            fail(QStringLiteral("无法设置文件权限"), errno);
            discard();
            return false;
        }
    }
    QIODevice::open(WriteOnly | Unbuffered);
    return true;
}

qint64 SafeFile::writeData(const char* data, qint64 size) {
    if (m_failed || m_fd < 0)
        return -1;
    if (!writeAll(m_fd, data, size)) {
        fail(QStringLiteral("写入失败"), errno);
        return -1;
    }
    return size;
}

bool SafeFile::seek(qint64 pos) {
    if (m_fd < 0 || m_failed || ::lseek(m_fd, off_t(pos), SEEK_SET) < 0)
        return false;
    return QIODevice::seek(pos);
}

qint64 SafeFile::size() const {
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
}

bool SafeFile::fail(const QString& what, int error) {
    if (!m_failed)
        setErrorString(what + QStringLiteral("（") + reasonOf(error) + QStringLiteral("）"));
    m_failed = true;
    return false;
}

bool SafeFile::commit() {
    if (!isOpen() || m_fd < 0) {
        if (!m_failed)
            setErrorString(QStringLiteral("文件未打开"));
        return false;
    }
    bool ok = !m_failed;
    if (ok && ::fsync(m_fd) != 0)
        ok = fail(QStringLiteral("写入磁盘失败"), errno);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && ok)
        ok = fail(QStringLiteral("写入磁盘失败"), errno);
    if (ok && ::rename(m_tempName.constData(), QFile::encodeName(m_target).constData()) != 0)
        ok = fail(QStringLiteral("无法替换原文件"), errno);
    if (!ok) {
        discard();
        return false;
    }
    m_tempName.clear();
    QIODevice::close();
    if (const int error = syncFolder(QFileInfo(m_target).absolutePath()); error != 0)
        return fail(QStringLiteral("文件夹写入磁盘失败"), error);
    return true;
}

void SafeFile::cancel() {
    discard();
}

void SafeFile::discard() {
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_tempName.isEmpty())
        ::unlink(m_tempName.constData());
    m_tempName.clear();
    if (isOpen())
        QIODevice::close();
}

void WriteFileWhole(const QString& path, QByteArrayView bytes, std::optional<QFileDevice::Permissions> permissions) {
    SafeFile file(path, permissions);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size() || !file.commit())
        throw writeError(path, file.errorString());
}

void OverwriteFileIfItFits(const QString& path, QByteArrayView bytes) {
    Fd f{::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0)
        throw writeError(path, reasonOf(errno));
    if (!S_ISREG(st.st_mode))
        throw writeError(path, QStringLiteral("不是普通文件"));
    QByteArray old(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < old.size()) {
        const ssize_t n = ::pread(f.fd, old.data() + got, size_t(old.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw writeError(path, n < 0 ? reasonOf(errno) : QStringLiteral("文件在读取时变短"));
        got += n;
    }
    // Room beyond the old length is reserved first: if the disk cannot give it, nothing has been touched.
    if (bytes.size() > old.size() && ::fallocate(f.fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0)
        throw writeError(path, QStringLiteral("无法创建临时文件，且磁盘上没有足够空间原地改写（%1），文件未改动")
                                   .arg(reasonOf(errno == EOPNOTSUPP ? ENOSPC : errno)));
    const bool written = writeAll(f.fd, bytes.data(), bytes.size(), 0) && ::ftruncate(f.fd, off_t(bytes.size())) == 0 &&
                         ::fsync(f.fd) == 0;
    if (written)
        return;
    const int error = errno;
    const bool restored = writeAll(f.fd, old.constData(), old.size(), 0) && ::ftruncate(f.fd, off_t(old.size())) == 0 &&
                          ::fsync(f.fd) == 0;
    throw writeError(path, reasonOf(error) +
                               (restored ? QStringLiteral("，已恢复原内容") : QStringLiteral("，原内容可能已损坏")));
}

bool AppendToFileWhole(const QString& path, QByteArrayView bytes) {
    Fd f{::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0)
        return false;
    if (writeAll(f.fd, bytes.data(), bytes.size()))
        return true;
    (void)::ftruncate(f.fd, st.st_size); // no half line left behind
    return false;
}

} // namespace qrx
