#include "SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <vector>

namespace qrx::test {

namespace {

QString filler(const QString& root) {
    return root + QStringLiteral("/.filler");
}

QString inodeFolder(const QString& root) {
    return root + QStringLiteral("/.inodes");
}

} // namespace

SmallDisk::SmallDisk(const char* options) {
    if (!m_dir.isValid()) {
        m_whyNot = QStringLiteral("no temporary folder for the small disk");
        return;
    }
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", 0, options) != 0) {
        m_whyNot = QStringLiteral("cannot mount a tmpfs (%1); these tests need root")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk() {
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

void SmallDisk::fill(qint64 leaveBytes) {
    const int fd =
        ::open(QFile::encodeName(filler(path())).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::vector<char> zeros(65536, 0);
    size_t chunk = zeros.size();
    while (chunk > 0) {
        const ssize_t n = ::write(fd, zeros.data(), chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            chunk /= 2; // the last pages, then nothing
    }
    if (leaveBytes > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const off_t page = 4096;
        const off_t freed = (leaveBytes + page - 1) / page * page;
        (void)::ftruncate(fd, size > freed ? size - freed : 0);
    }
    ::close(fd);
}

void SmallDisk::useAllInodes() {
    QDir().mkpath(inodeFolder(path()));
    for (;;) {
        const QByteArray name =
            QFile::encodeName(inodeFolder(path()) + QLatin1Char('/') + QString::number(m_inodeFiles));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        ::close(fd);
        ++m_inodeFiles;
    }
}

void SmallDisk::unfill() {
    QFile::remove(filler(path()));
    QDir(inodeFolder(path())).removeRecursively();
    m_inodeFiles = 0;
}

QStringList SmallDisk::files() const {
    QStringList names = QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace qrx::test
