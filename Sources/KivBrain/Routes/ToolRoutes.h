#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include <string>

namespace kiv::brain {

class BrainToolHost;
class ToolRegistry;

// Both routes read the registry's catalogue when one is given and it holds
// tools, else the host's.

// GET /v1/tools: {"id", "displayName", "description"} per tool, by id.
ResponseBytes toolsListResponse(const BrainToolHost& host, const ToolRegistry* registry);

// GET /v1/tools/<name>: the entry plus its parsed schema as "jsonSchema"; a
// schema that does not parse is answered as an empty object.
ResponseBytes toolDetailResponse(const std::string& id, const BrainToolHost& host, const ToolRegistry* registry);

} // namespace kiv::brain
