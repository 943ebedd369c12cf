#include "SafeFileName.h"

#include <QDir>
#include <QFileInfo>

namespace qrxsrv {

QString resolveInFolder(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.contains(QLatin1Char(':')) || name.startsWith(QLatin1Char('~')))
        return {};
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return {};
    const QString path = root + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (info.exists()) {
        // A link inside the folder must not lead out of it.
        const QString real = info.canonicalFilePath();
        if (!real.startsWith(root + QLatin1Char('/')))
            return {};
    }
    return path;
}

} // namespace qrxsrv
