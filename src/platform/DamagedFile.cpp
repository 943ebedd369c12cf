#include "platform/DamagedFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace qrx {

std::optional<QString> SetAsideDamagedFile(const QString& path) {
    const QString base =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

} // namespace qrx
