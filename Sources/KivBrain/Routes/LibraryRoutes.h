#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Routes/LibraryRouteServices.h"
#include "KivConfig/AccessLevel.h"

#include <optional>

namespace kiv::brain {

// The library's front door: picks the /v1/zuz route by method and path,
// refuses a caller below the route's level and answers with its handler.
// A request that matches no route gets the bare 404.
HTTPResponse libraryRouteResponse(const HTTPRequest& request, config::AccessLevel level, const LibraryRouteServices& services);

// The gateway row: "/v1/zuz" and everything under it except the federation
// routes and the snapshot, which have owners of their own (nothing: the
// request goes on down the chain).
std::optional<ResponseBytes> libraryRoute(const RouteRequest& request, const LibraryRouteServices& services);

} // namespace kiv::brain
