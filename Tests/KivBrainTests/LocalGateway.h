#pragma once

#include "KivBrain/Gateway/GatewayServer.h"

namespace kiv::brain::test {

// A gateway on a free port of 127.0.0.1 with the given limits.
inline GatewayOptions localGatewayOptions(ConnectionLimits limits = {})
{
    GatewayOptions options;
    options.bindHost = "127.0.0.1";
    options.port = 0;
    options.limits = limits;
    return options;
}

} // namespace kiv::brain::test
