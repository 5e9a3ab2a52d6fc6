// kiv-modhost <module-id>: runs one module library in a process of its own,
// speaking the module wire over the socket that is its standard input.

#include "ModHost.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A module runs code the user's assistant may have written: nothing it
    // starts may gain privileges through set-user-id or file capabilities.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        std::perror("kiv-modhost: prctl(PR_SET_NO_NEW_PRIVS)");
    // A write to an application that has gone away must fail, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    std::string modId = argc > 1 ? argv[1] : "<no-id>";

    // Modules may need a GUI event loop for their views and layers; the host
    // itself never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    auto requestExit = [&app](int status) {
        // Threads may still be inside the module, so nothing is torn down.
        QMetaObject::invokeMethod(&app, [status] { ::_exit(status); }, Qt::QueuedConnection);
    };
    kiv::modhost::ModHost host(modId, kiv::base::FileDescriptor(STDIN_FILENO), requestExit);
    if (auto status = host.greet())
        return *status;
    host.serve();
    return app.exec();
}
