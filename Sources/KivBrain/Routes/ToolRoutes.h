#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include <string>

namespace kiv::brain {

class BrainToolHost;

// GET /v1/tools: {"id", "displayName", "description"} per tool, by name.
ResponseBytes toolsListResponse(const BrainToolHost& host);

// GET /v1/tools/<name>: the entry plus its parsed schema as "jsonSchema"; a
// schema that does not parse is answered as an empty object.
ResponseBytes toolDetailResponse(const std::string& id, const BrainToolHost& host);

} // namespace kiv::brain
