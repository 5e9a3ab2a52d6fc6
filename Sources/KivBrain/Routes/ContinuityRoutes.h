#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <optional>
#include <string>

namespace kiv::memory {
struct ContinuityStores;
}

namespace kiv::brain {

// An agent's continuity as outside clients read it. Without the continuity
// stores each answers as for an agent with nothing stored.

// GET /v1/agents/<id>/recent and /v1/agent/<id>/recent: the current digest
// and, with n of 2 or more, the n newest digests.
ResponseBytes agentRecentResponse(const std::string& id, const QueryParams& query, const memory::ContinuityStores* stores);
// GET /v1/agent/<id>/relational: n (1..25, 5), days (1..365, 30), user ("brenn").
ResponseBytes agentRelationalResponse(const std::string& id, const QueryParams& query, const memory::ContinuityStores* stores);
// GET /v1/agent/<id>/projects: n (1..200, 50).
ResponseBytes agentProjectsResponse(const std::string& id, const QueryParams& query, const memory::ContinuityStores* stores);
// GET /v1/agent/<id>/self: the self book's snapshot (the seed at version 0).
ResponseBytes agentSelfResponse(const std::string& id, const memory::ContinuityStores* stores);

// GET "/v1/agents/<id>/recent" (the plural prefix); nothing for any other
// path under it, which the agent block then answers.
std::optional<ResponseBytes> agentsRecentResponse(const RouteRequest& request, const memory::ContinuityStores* stores);

// The block of GET routes under the singular "/v1/agent/"; nothing for a
// path that ends in none of its four views.
std::optional<ResponseBytes> agentViewBlockResponse(const RouteRequest& request, const memory::ContinuityStores* stores);

} // namespace kiv::brain
