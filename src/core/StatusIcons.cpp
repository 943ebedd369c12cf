#include "core/StatusIcons.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <iterator>

// The resources live in a static library: register them before the first picture is asked for.
static void RegisterFormResources() {
    Q_INIT_RESOURCE(forms);
}

namespace {

// One icon per picture for the whole run, so that its renderings at each size are made once.
QIcon picture(const QString& name) {
    static const bool registered = (RegisterFormResources(), true);
    (void)registered;
    static QMutex mutex;
    static auto* icons = new QHash<QString, QIcon>; // kept to the end: the engines live in Qt's SVG plugin
    const QMutexLocker lock(&mutex);
    if (const auto it = icons->constFind(name); it != icons->constEnd())
        return *it;
    const QString path = QStringLiteral(":/forms/icons/") + name + QStringLiteral(".svg");
    const QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
    icons->insert(name, icon);
    return icon;
}

} // namespace

QIcon StatusIcons::billStatus(int index) {
    static const int shown[] = {0, 4, 5, 7, 8, 9, 10};
    const bool known = std::find(std::begin(shown), std::end(shown), index) != std::end(shown);
    return picture(QStringLiteral("status-") + QString::number(known ? index : 0));
}

QIcon StatusIcons::mainLarge(int index) {
    return picture(QStringLiteral("main-") + QString::number(index));
}

QIcon StatusIcons::application() {
    return picture(QStringLiteral("application"));
}
