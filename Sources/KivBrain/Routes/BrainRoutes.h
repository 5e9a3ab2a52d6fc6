#pragma once

#include "KivBrain/Agents/AgentModelChoice.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/GatewayRequestHandler.h"
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivConfig/AccessLevel.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// How a row compares the request. Rows compare either the target (query
// included, so a query string defeats an exact match) or the path.
enum class MatchKind {
    targetEquals,
    pathEquals,
    targetBeginsWith,
    targetEqualsOrQuery,     // the text itself, or the text followed by '?'
    targetBeginsAndRestEnds, // begins with `text`, and the rest after it ends with `suffix`
    pathBeginsWith,
    pathBeginsAndEnds, // the path begins with `text` and ends with `suffix`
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
    // The catalogue tool the row runs, if it runs one: where the tool is
    // withheld (its program, the window) the row refuses in the tool's own
    // words, as the tool does to a model.
    std::string_view tool {};
};

// A withheld tool's refusal, the one answer every tool route gives for it:
// 200 {"ok":false,"error":<what the tool misses>}. Nothing when the tool may run.
std::optional<ResponseBytes> withheldToolRefusal(std::string_view tool, const GatewayServices& services);

// What an agent's model is checked against as it is made or changed.
ServableModels servableModels(const GatewayServices& services);

// The route chain proper, in the order it is walked.
const std::vector<Route>& routeChain();

// The tail walked after the chain: the routes of memory, sync and web files.
const std::vector<Route>& routeTail();

// Walks the chain and then the tail; the first row that matches, passes its
// check and answers is the response; nothing matching gives the bare 404.
ResponseBytes makeResponse(RouteRequest request, const GatewayServices& services);

// Replays a peer's request through the route chain, the peer's node id
// standing in for a bearer token; never a loopback caller, never streamed.
RawHTTPResponse dispatchUnaryOverMesh(const MeshGatewayRequest& request, const std::string& meshAuthenticatedNodeID,
    const GatewayServices& services);

// The streaming route for this request line, if one serves it; the caller
// makes the route's check before handing over the connection.
std::optional<StreamRoute> matchStreamRoute(std::string_view method, std::string_view target, const GatewayServices& services);

// The brain's answer to every request the gateway reads: the pairing router
// first (it may decline), then the route chain.
class BrainRoutes final : public GatewayRequestHandler {
public:
    explicit BrainRoutes(GatewayServices services);

    GatewayAccess access() const override;
    std::string respond(RouteRequest request, const std::string& clientAddress) const override;
    std::optional<StreamRoute> matchStream(std::string_view method, std::string_view target) const override;
    std::optional<RouteGuard> routeGuard(const RouteRequest& request) const override;

    // Health, and a request no row serves (the bare 404).
    bool answersAtOnce(const RouteRequest& request) const override;
    // An encode nobody waits for is ended.
    bool endsWithItsCaller(const RouteRequest& request) const override { return request.method == "POST" && request.path == "/v1/ffmpeg/exec"; }
    bool showsOwnDesktopSecret(const RequestTrust& trust) const override;
    net::CallerStanding poolStanding(const RequestTrust& trust, bool takesGatewayToken) const override;

    const GatewayServices& services() const { return m_services; }

private:
    const GatewayServices m_services;
};

} // namespace kiv::brain
