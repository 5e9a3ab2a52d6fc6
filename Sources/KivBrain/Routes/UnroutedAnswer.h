#pragma once

#include "KivBrain/Routes/BrainRoutes.h"

namespace kiv::brain {

// The answer to a request no row of the route table takes: 405 naming the
// methods the path does take, else 404 naming what was asked for.
ResponseBytes unroutedAnswer(const RouteRequest& request);

} // namespace kiv::brain
