#pragma once

#include <QString>

namespace qrx {

// Opening folders and addresses with the desktop's handler, and starting a program after this one.
namespace Shell {
bool openFolder(const QString& path);
bool openUrl(const QString& url);
// Starts the program once this process has ended, whichever way it ends: a watcher process made now waits for
// it and then becomes the program. False when the watcher could not be made; a program that cannot run is
// not reported.
bool startAfterExit(const QString& program);
} // namespace Shell

} // namespace qrx
