#include "Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace qrx::Shell {

bool openFolder(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

bool startDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

} // namespace qrx::Shell
