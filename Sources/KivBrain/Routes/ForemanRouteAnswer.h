#pragma once

#include "KivBrain/CodingAgents/Foreman/ForemanRoutes.h"
#include "KivBrain/Gateway/GatewayResponse.h"

namespace kiv::brain {

// A foreman route's answer as the gateway sends it: its body and status, a
// store file that cannot serve named with its cause and fix.
ResponseBytes foremanResponseBytes(const foreman::RouteResponse& response);

} // namespace kiv::brain
