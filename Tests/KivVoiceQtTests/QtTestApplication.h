#pragma once

#include <QCoreApplication>

namespace kiv::voice::testing {

// The binary's one Qt application, made on first use.
inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "KivVoiceQtTests";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace kiv::voice::testing
