#include "platform/Shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace qrx::Shell {

bool openFolder(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

bool startAfterExit(const QString& program) {
    // Everything the watcher needs is made before the fork: after it, only async-signal-safe calls.
    const QByteArray path = QFile::encodeName(program);
    char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
    const pid_t parent = ::getpid();
    const pid_t watcher = ::fork();
    if (watcher != 0)
        return watcher > 0;
    ::setsid();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The program's lock file and sockets must not live on in the watcher or the updater.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (int fd = 3; fd < 65536; ++fd)
            ::close(fd);
    // The kernel gives the watcher a new parent only once the whole parent process has exited.
    while (::getppid() == parent) {
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::execv(path.constData(), argv);
    ::_exit(127);
}

} // namespace qrx::Shell
