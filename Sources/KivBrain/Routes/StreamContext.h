#pragma once

#include "KivBrain/Gateway/ConnectionLimits.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivBrain/Routes/GatewayServices.h"

namespace kiv::brain {

// What a streaming route may use besides the request: the brain's services
// and the gateway's connection limits, both alive as long as the gateway.
struct StreamContext {
    const GatewayServices& services;
    const ConnectionLimits& limits;
};

} // namespace kiv::brain
