#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace qrx {

QString programFolder() {
    QString dir = qEnvironmentVariable("QRX_APPDIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

} // namespace qrx
