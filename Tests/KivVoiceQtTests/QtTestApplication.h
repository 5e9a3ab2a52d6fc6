#pragma once

#include <QCoreApplication>

namespace kiv::voice::testing {

// The binary's one Qt application, made by its main.
inline QCoreApplication& application()
{
    return *QCoreApplication::instance();
}

} // namespace kiv::voice::testing
