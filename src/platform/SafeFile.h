#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QIODevice>
#include <QString>

#include <optional>

namespace qrx {

// Replaces a file whole or leaves it exactly as it was, also on a full disk: the bytes go to a temporary file
// beside the target with every write checked (no buffer that could fail unseen later), then flushed to the disk,
// renamed over the target and the folder flushed. The first failure sticks: later writes and commit() fail with
// it. A device that is destroyed or cancelled before commit() removes its temporary file.
// Qt's QSaveFile is not used: Qt 6.4 does not report a write that fails only when its buffer is flushed, and its
// commit() then renames the short file over the good one.
class SafeFile : public QIODevice {
    Q_OBJECT
public:
    // The mode the file gets; without one, an existing target's mode, else 0666 less the umask.
    explicit SafeFile(QString path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    ~SafeFile() override;
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // WriteOnly only. False (errorString() says why) when the temporary file cannot be made.
    bool open(OpenMode mode) override;
    // Random access, as writers that go back to fill in a header need (TIFF).
    bool seek(qint64 pos) override;
    qint64 size() const override;
    // Makes the written bytes the file's content; false (and the old file untouched) on any failure.
    bool commit();
    void cancel();

    const QString& fileName() const { return m_path; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool fail(const QString& what, int error);
    void discard();

    QString m_path;
    QString m_target; // what is written: a symbolic link is followed to the file it names
    std::optional<QFileDevice::Permissions> m_permissions;
    QByteArray m_tempName; // local 8-bit name of the temporary file
    int m_fd = -1;
    bool m_failed = false;
};

// The whole content at once through SafeFile; raises qrx::Error "无法写入文件 <path>：<reason>" and leaves the old
// file as it was when anything fails.
void WriteFileWhole(const QString& path, QByteArrayView bytes,
                    std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// For a file whose folder cannot take a temporary file: rewrites the existing file in place, but only when the new
// content is known to fit (no longer than the old one, or its room reserved beforehand); else raises qrx::Error
// and the file stays as it was. A write that still fails puts the old bytes back.
void OverwriteFileIfItFits(const QString& path, QByteArrayView bytes);

// Appends bytes to a file (created when missing) as one piece: when any of them cannot be written the file is cut
// back to its old length. False when nothing was added.
bool AppendToFileWhole(const QString& path, QByteArrayView bytes);

} // namespace qrx
