#include "core/AppState.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Ends the group's life and starts a new one from its member initialisers: the groups hold atomics and locks, which
// cannot be assigned, and the initialisers stay the one place that gives the start values.
template <class Group> void restart(Group& group) {
    std::destroy_at(&group);
    std::construct_at(&group);
}

} // namespace

void resetAppState() {
    restart(Program);
    restart(Server);
    restart(Current);
    restart(Service);
    restart(Pools);
    restart(Texts);
    restart(Update);
}

QString VersionText1(double version) {
    const double rounded = std::floor(version * 10.0 + 0.5) / 10.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
    return QString::fromLatin1(buffer);
}

QString VersionTextShort(double version) {
    return QString::number(version, 'g', 15);
}

QString AppTitle() {
    return Program.ProductCaption.get() + VersionTextShort(Program.AppVersion);
}

QString UpdaterPathInAppDir() {
    return Program.AppDir.get() + QStringLiteral("/QrxUpgrader.exe");
}
