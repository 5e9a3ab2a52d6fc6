#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include <string_view>

namespace kiv::brain {

class CreationsStore;

// GET /v1/creations/manifest: every local creation; {"entries":[]} without a store.
ResponseBytes creationsManifestResponse(const CreationsStore* store);

// GET /v1/creations/item?kind=&uuid=: one creation with its files, the query
// values percent-decoded.
ResponseBytes creationsItemResponse(std::string_view target, const CreationsStore* store);

} // namespace kiv::brain
