// kiv-modhost <module-id>: runs one module library in a process of its own,
// speaking the module wire over the socket that is its standard input.

#include "ModHost.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv)
{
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
