/*
 * Answers a request by walking ordered rows, each a match, a guard and a handler. makeResponse
 * runs walk over routeChain and then over routeTail, and falls back to the 404 when neither
 * answers. One RouteRequest travels through both walks, so an access level stored on the way stays
 * with it. Row order matters: the first matching row whose guard refuses or whose handler answers
 * ends the search.
 */
#include "KivBrain/Gateway/RouteTable.h"

#include "KivBrain/Routes/ActivityRoutes.h"
#include "KivBrain/Routes/AgentRoutes.h"
#include "KivBrain/Routes/CountRoutes.h"
#include "KivBrain/Routes/HealthRoutes.h"
#include "KivBrain/Routes/MeshStatusRoutes.h"
#include "KivBrain/Routes/ToolRoutes.h"

#include <exception>
#include <utility>

namespace kiv::brain {

namespace {

// "/v1/tools/": the rest of the target, query included, names the tool.
constexpr std::size_t toolsPrefixLength = 10;
constexpr std::string_view strayFailureBody = R"({"error":"internal server error"})";

// Adapts a handler that always answers.
template <typename Fn>
RouteHandler answers(Fn fn)
{
    // The plain response becomes a filled optional, so a row built this way never passes the
    // request on to later rows.
    return [fn = std::move(fn)](const RouteRequest& request, const GatewayServices& services) -> std::optional<ResponseBytes> {
        return fn(request, services);
    };
}

RouteHandler notWired(std::string_view message)
{
    // The lambda keeps a view, not a copy, so the message must live as long as the route table;
    // the rows pass string literals.
    return answers([message](const RouteRequest&, const GatewayServices&) { return activityCommandNotWiredResponse(message); });
}

RequestCredentials credentialsOf(const RouteRequest& request, const GatewayServices& services)
{
    return { request.headerText, services.gatewayToken, services.tokenVerifier, request.meshAuthenticatedNodeID, request.loopbackCaller };
}

// A stray exception from a handler is one failed request, not a dead gateway.
std::optional<ResponseBytes> runHandler(const Route& route, const RouteRequest& request, const GatewayServices& services)
{
    try {
        return route.handler(request, services);
    } catch (const std::exception&) {
        // The 500 counts as an answer, so walk stops here and no later row runs after a handler
        // that failed halfway.
        return internalServerErrorResponse(strayFailureBody);
    }
}

// Takes the request by mutable reference because it stores the resolved access level in it.
std::optional<ResponseBytes> walk(const std::vector<Route>& routes, RouteRequest& request, const GatewayServices& services)
{
    for (const auto& route : routes) {
        if (!route.match.matches(request))
            continue;
        // A refusal is returned as the response and ends the walk. Later rows matching the same
        // request are not tried, so a stricter row placed earlier hides them.
        if (auto rejection = guardReject(route.guard, credentialsOf(request, services)))
            return rejection;
        // Runs after the guard has passed and before the handler that reads the level. A level
        // already stored is kept, including one set while walking the earlier table.
        if (route.guard == RouteGuard::level && !request.accessLevel)
            request.accessLevel = resolveAccessLevel(request.headerText, services.gatewayToken, services.tokenVerifier, request.meshAuthenticatedNodeID);
        // An empty result means the handler declined, and the loop goes on with the next row.
        if (auto response = runHandler(route, request, services))
            return response;
    }
    return std::nullopt;
}

} // namespace

bool RouteMatch::matches(const RouteRequest& request) const
{
    if (!method.empty() && request.method != method)
        return false;
    std::string_view target = request.target;
    switch (kind) {
    case MatchKind::targetEquals:
        // The whole target is compared, so "/v1/agents?x=1" misses "/v1/agents", while a
        // pathEquals row for "/v1/health" still takes "/v1/health?x=1".
        return target == text;
    case MatchKind::pathEquals:
        return request.path == text;
    case MatchKind::targetBeginsWith:
        return target.starts_with(text);
    case MatchKind::targetEqualsOrQuery:
        return target == text || (target.starts_with(text) && target.substr(text.size()).starts_with('?'));
    case MatchKind::targetBeginsAndRestEnds:
        // The prefix test must come first, since substr throws when the target is shorter than
        // `text`. With "/v1/activity/agents/7/cancel" the rest is "7/cancel", which ends with
        // "/cancel"; "/v1/activity/agents/cancel" leaves "cancel" and fails.
        return target.starts_with(text) && target.substr(text.size()).ends_with(suffix);
    }
    return false;
}

RouteRequest makeRouteRequest(std::string method, std::string target, std::string body, std::string headerText,
    std::optional<std::string> meshAuthenticatedNodeID, bool loopbackCaller)
{
    // Split before the return statement moves `target` away.
    auto [path, query] = splitPathAndQuery(target);
    // Values follow the field order of RouteRequest. The closing nullopt leaves accessLevel unset
    // for walk to fill.
    return RouteRequest {
        std::move(method),
        std::move(target),
        std::move(path),
        std::move(query),
        std::move(body),
        std::move(headerText),
        std::move(meshAuthenticatedNodeID),
        loopbackCaller,
        std::nullopt,
    };
}

// The route chain, walked top to bottom; the first row that answers wins.
// Rows for services that are not part of the brain yet join at their place.
const std::vector<Route>& routeChain()
{
    using enum MatchKind;
    using enum RouteGuard;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The exact "/v1/agents/background" row must stand before the "/v1/agents/"
    // prefix row, which takes any method and would otherwise see that request first. meshStatus,
    // toolHost and activityFeed are dereferenced by their rows and must be set; the services
    // passed through get() reach their handlers as pointers.
    static const std::vector<Route> routes {
        { { "GET", pathEquals, "/v1/health" }, open, answers(healthRouteResponse) },
        { { "GET", targetEquals, "/v1/mesh/status" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) { return meshStatusResponse(*services.meshStatus); }) },
        { { "GET", targetEquals, "/v1/agents" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) { return agentsListResponse(services.agentRegistry.get()); }) },
        { { "GET", targetEquals, "/v1/agents/background" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) {
                return backgroundAgentsListResponse(services.agentRegistry.get());
            }) },
        { { "POST", targetEquals, "/v1/agents" }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                return agentCreateResponse(request.body, services.agentRegistry.get());
            }) },
        { { {}, targetBeginsWith, "/v1/agents/" }, guarded,
            [](const RouteRequest& request, const GatewayServices& services) { return agentBlockResponse(request, services.agentRegistry.get()); } },
        { { "GET", targetEquals, "/v1/conversation/count" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) {
                return conversationCountResponse(services.conversationStore.get());
            }) },
        { { "GET", targetEquals, "/v1/tools" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) { return toolsListResponse(*services.toolHost, services.toolRegistry.get()); }) },
        { { "GET", targetBeginsWith, "/v1/tools/" }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The row matched the ten-character prefix, so substr cannot start past the end.
                // "/v1/tools/read?x=1" yields "read?x=1", and "/v1/tools/" alone yields an empty
                // name.
                return toolDetailResponse(request.target.substr(toolsPrefixLength), *services.toolHost, services.toolRegistry.get());
            }) },
        { { "GET", targetEquals, "/v1/activity/agents" }, guarded,
            answers([](const RouteRequest&, const GatewayServices&) { return activityAgentsResponse(); }) },
        { { "GET", targetEquals, "/v1/activity/tasks" }, guarded,
            answers([](const RouteRequest&, const GatewayServices& services) { return activityTasksResponse(services.foreman.get()); }) },
        { { "GET", targetBeginsWith, "/v1/activity/brain-events" }, guarded,
            answers([](const RouteRequest& request, const GatewayServices& services) {
                // The full target is handed over because the row matches by prefix and leaves the
                // query string in place.
                return brainEventsResponse(*services.activityFeed, brainEventsSince(request.target));
            }) },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/agents/", "/cancel" }, guarded,
            notWired("agent cancellation is not wired in this Desktop build") },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/tasks/", "/cancel" }, guarded,
            notWired("task cancellation is not wired in this Desktop build") },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/workflows/", "/cancel" }, guarded,
            notWired("workflow cancellation is not wired in this Desktop build") },
        { { "POST", targetBeginsAndRestEnds, "/v1/activity/jobs/", "/toggle" }, guarded,
            notWired("scheduled job toggle is not wired in this Desktop build") },
        { { "POST", targetEquals, "/v1/activity/clear-stale" }, guarded,
            notWired("clearing stale activity is not wired in this Desktop build") },
        { { "POST", targetEquals, "/v1/activity/kill-all" }, guarded,
            notWired("kill-all is not wired in this Desktop build") },
    };
    return routes;
}

// The tail: memory routes judged by access level, the sync router and the
// web project files. Their owners add their rows here.
const std::vector<Route>& routeTail()
{
    // With no rows, walk returns nothing for this table and makeResponse goes on to the 404.
    static const std::vector<Route> routes {};
    return routes;
}

// Takes the request by value, so the level that walk stores stays in this call's own copy.
ResponseBytes makeResponse(RouteRequest request, const GatewayServices& services)
{
    if (auto response = walk(routeChain(), request, services))
        return std::move(*response);
    if (auto response = walk(routeTail(), request, services))
        return std::move(*response);
    // Reached when no row matched or when each matching row's handler declined.
    return ResponseBytes(notFoundResponse);
}

} // namespace kiv::brain
