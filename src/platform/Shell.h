#pragma once

#include <QString>
#include <QStringList>

namespace qrx {

// Opening folders and addresses with the desktop's handler, and starting programs detached.
namespace Shell {
bool openFolder(const QString& path);
bool openUrl(const QString& url);
bool startDetached(const QString& program, const QStringList& arguments = {});
} // namespace Shell

} // namespace qrx
