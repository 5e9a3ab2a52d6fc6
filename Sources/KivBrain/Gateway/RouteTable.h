#pragma once

#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/GatewayServices.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivConfig/AccessLevel.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// A fully read request on its way through the route chain.
struct RouteRequest {
    std::string method;
    std::string target; // as received, query string included
    std::string path;   // target up to its first '?'
    QueryParams query;
    std::string body;
    std::string headerText;
    std::optional<std::string> meshAuthenticatedNodeID; // only for requests carried over the mesh
    bool loopbackCaller { false };
    // Resolved once, before the first row that hands a level to its handler.
    std::optional<config::AccessLevel> accessLevel;
};

// Builds a RouteRequest from the parts the connection or the mesh hands in.
RouteRequest makeRouteRequest(std::string method, std::string target, std::string body, std::string headerText,
    std::optional<std::string> meshAuthenticatedNodeID, bool loopbackCaller);

// How a row compares the request. Rows compare either the target (query
// included, so a query string defeats an exact match) or the path.
enum class MatchKind {
    targetEquals,
    pathEquals,
    targetBeginsWith,
    targetEqualsOrQuery,     // the text itself, or the text followed by '?'
    targetBeginsAndRestEnds, // begins with `text`, and the rest after it ends with `suffix`
};

struct RouteMatch {
    std::string_view method; // empty: any method
    MatchKind kind { MatchKind::targetEquals };
    std::string_view text;
    std::string_view suffix {};

    bool matches(const RouteRequest& request) const;
};

// A handler answers the request, or nothing to let it go on down the chain.
using RouteHandler = std::function<std::optional<ResponseBytes>(const RouteRequest&, const GatewayServices&)>;

struct Route {
    RouteMatch match;
    RouteGuard guard { RouteGuard::guarded };
    RouteHandler handler;
};

// The route chain proper, in the order it is walked.
const std::vector<Route>& routeChain();

// The tail walked after the chain: the routes of memory, sync and web files.
const std::vector<Route>& routeTail();

// Walks the chain and then the tail; the first row that matches, passes its
// check and answers is the response; nothing matching gives the bare 404.
ResponseBytes makeResponse(RouteRequest request, const GatewayServices& services);

} // namespace kiv::brain
