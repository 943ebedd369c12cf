#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qrx::test {

// A small tmpfs of its own (2 MiB unless told), mounted on a temporary folder while it lives, that a test can fill
// to the last byte: the real "disk full" of a program folder. Needs the right to mount (root); available() says
// why not otherwise, and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(const char* options = "size=2m");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& whyNot() const { return m_whyNot; }
    QString path() const { return m_dir.path(); }

    // Fills the disk with a file of zeros until no byte more fits, then frees `leaveBytes` of it (whole pages).
    void fill(qint64 leaveBytes = 0);
    // Takes away every free inode too (files of no bytes until the system refuses one more).
    void useAllInodes();
    // Frees what fill() and useAllInodes() took.
    void unfill();
    // The files at the disk's top but its own filler, so that a temporary file left behind shows.
    QStringList files() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
    int m_inodeFiles = 0;
};

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray FileBytes(const QString& path);

} // namespace qrx::test
