#include "TemplatePath.h"

#include "AppState.h"

#include <QRegularExpression>

std::optional<QString> ResolveTemplatePath(const QString& fileName) {
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (fileName.trimmed().isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName.contains(QLatin1Char(':')) || fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
        device.match(fileName).hasMatch())
        return std::nullopt;
    return AppDir.get() + QStringLiteral("/Print/") + fileName;
}
