#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <string_view>

namespace kiv::brain {

struct GatewayServices;

// The art routes answer what the art tool of that name answers, 200 JSON
// whatever it says; a body that is not a JSON object is a 400 with
// `expected`, one over two MiB a 413.
inline constexpr std::size_t kMaxArtRequestBytes = 2 << 20;
ResponseBytes artToolResponse(std::string_view tool, std::string_view expected, const RouteRequest& request, const GatewayServices& services);
// The gallery's newest pieces, as many as the query's `limit` asks.
ResponseBytes artGalleryResponse(const RouteRequest& request, const GatewayServices& services);

} // namespace kiv::brain
