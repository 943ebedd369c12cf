#include "core/TemplatePath.h"

#include "core/AppState.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isDeviceName(const QString& fileName) {
    // Windows takes these as devices whatever the extension; templates are shared with Windows stations.
    const QString base = fileName.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                   QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return base.at(3) >= QLatin1Char('0') && base.at(3) <= QLatin1Char('9');
    return false;
}

bool isPlainName(const QString& fileName) {
    if (fileName.trimmed().isEmpty())
        return false;
    for (const QChar c : fileName)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return false;
    if (fileName.count(QLatin1Char('.')) == fileName.size()) // ".", ".." and the like
        return false;
    return !isDeviceName(fileName);
}

} // namespace

QString TemplateFolder() {
    return Program.AppDir.get() + QStringLiteral("/Print");
}

std::optional<QString> ResolveTemplatePath(const QString& fileName) {
    if (!isPlainName(fileName))
        return std::nullopt;
    const QString folder = TemplateFolder();
    const QString path = folder + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    if (info.isDir())
        return std::nullopt;
    if (info.isSymLink() || info.exists()) {
        // An existing name must stay in the folder once links are followed (writes follow a link to its target).
        const QString root = QFileInfo(folder).canonicalFilePath();
        const QString real = info.canonicalFilePath();
        if (root.isEmpty() || real.isEmpty() || QFileInfo(real).dir().canonicalPath() != root)
            return std::nullopt;
    }
    return path;
}
