#include "KivBrain/Routes/UnroutedAnswer.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/Json.h"
#include "KivBrain/Chat/Turn/ChatStreamRoute.h"
#include "KivBrain/Routes/SyncStreamRoute.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

constexpr std::array<std::string_view, 5> httpMethods { "GET", "POST", "PUT", "DELETE", "HEAD" };

// Only rows naming a method and a whole path say the path is a route: a
// prefix row also declines paths under it that are no route at all.
bool servesPathWith(const std::vector<Route>& routes, const RouteRequest& probe)
{
    return std::any_of(routes.begin(), routes.end(), [&probe](const Route& route) {
        const auto kind = route.match.kind;
        const bool wholePath = kind == MatchKind::targetEquals || kind == MatchKind::pathEquals || kind == MatchKind::targetEqualsOrQuery;
        return wholePath && !route.match.method.empty() && route.match.matches(probe);
    });
}

// The methods another row or a streaming route takes on this path.
std::vector<std::string_view> methodsServing(const RouteRequest& request)
{
    std::vector<std::string_view> methods;
    RouteRequest probe = request;
    for (std::string_view method : httpMethods) {
        if (method == request.method)
            continue;
        probe.method = std::string(method);
        const bool streams = method == "POST" ? request.path == chat::streamPath
                                              : method == "GET" && request.path == syncstreamroute::path;
        if (streams || servesPathWith(routeChain(), probe) || servesPathWith(routeTail(), probe))
            methods.push_back(method);
    }
    return methods;
}

ResponseBytes methodNotAllowed(const RouteRequest& request, const std::vector<std::string_view>& allowed)
{
    const std::string list = fmt::format("{}", fmt::join(allowed, ", "));
    auto body = jsonSerialize(nlohmann::json {
        { "error", fmt::format("method {} not allowed on {}: use {}", request.method, request.path, list) } });
    ResponseBytes response = base::httpStatusLine(405) + "Allow: " + list + "\r\nContent-Type: application/json\r\n";
    const std::string text = body ? *body : std::string(R"({"error":"method not allowed"})");
    response += "Content-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    return response;
}

ResponseBytes noRouteFor(const RouteRequest& request)
{
    // A request line that did not parse has nothing to name.
    if (request.method.empty() || request.path.empty())
        return ResponseBytes(notFoundResponse);
    // The target as sent: a query string is part of what an exact row compares.
    auto body = jsonSerialize(nlohmann::json { { "error", fmt::format("no route for {} {}", request.method, request.target) },
        { "path", request.path } });
    if (!body)
        return ResponseBytes(notFoundResponse);
    return rawResponse(*body, 404, "application/json");
}

} // namespace

ResponseBytes unroutedAnswer(const RouteRequest& request)
{
    if (auto allowed = methodsServing(request); !allowed.empty())
        return methodNotAllowed(request, allowed);
    return noRouteFor(request);
}

} // namespace kiv::brain
