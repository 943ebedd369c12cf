#include "core/StatusIcons.h"

#include <QFile>
#include <algorithm>
#include <iterator>

// The resources live in a static library: register them before the first picture is asked for.
static void RegisterFormResources() {
    Q_INIT_RESOURCE(forms);
}

namespace {

QIcon picture(const QString& name) {
    static const bool registered = (RegisterFormResources(), true);
    (void)registered;
    const QString path = QStringLiteral(":/forms/icons/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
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
