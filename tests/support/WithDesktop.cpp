// with_desktop COMMAND [ARGS...]: runs a command on a desktop of its own (DesktopSession: Xvfb, openbox and a tray
// host), as on an operator's machine, for test programs that show their windows in-process. Its exit status is
// the command's; the desktop ends with it.
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: with_desktop COMMAND [ARGS...]\n");
        return 2;
    }
    qrx::test::DesktopSession desktop(qrx::test::DesktopSession::Tray::Host);
    if (!desktop.start()) {
        std::fprintf(stderr, "with_desktop: %s\n", qPrintable(desktop.error()));
        return 1;
    }
    QProcess command;
    command.setProcessEnvironment(desktop.environment());
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.setInputChannelMode(QProcess::ForwardedInputChannel);
    command.start(arguments.takeFirst(), arguments);
    if (!command.waitForStarted() || !command.waitForFinished(-1)) {
        std::fprintf(stderr, "with_desktop: %s\n", qPrintable(command.errorString()));
        return 1;
    }
    if (command.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "with_desktop: the command crashed\n");
        return 1;
    }
    return command.exitCode();
}
