#pragma once

#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivNet/ConnectionBudget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// What the gateway needs to decide who may stream before a handler runs.
struct GatewayAccess {
    std::optional<std::string> gatewayToken;
    TokenVerifier tokenVerifier;
    // The Origin values a loopback caller may send and still pass without a
    // token; read only for requests that carry an Origin.
    std::function<std::vector<std::string>()> allowedOrigins;
    // Whether a bearer token is that of a coding agent running for a task
    // now; absent, none is.
    std::function<bool(std::string_view token)> isAgentToken;
    // Absent: the plain port refuses nothing on these grounds.
    PlainPortRefusal plainPortRefusal;
};

// Whatever answers the gateway's requests. The gateway reads, bounds and
// writes bytes; the handler decides what a request means. Called on worker
// threads, any number at once.
class GatewayRequestHandler {
public:
    virtual ~GatewayRequestHandler() = default;

    virtual GatewayAccess access() const = 0;

    // The whole response, as bytes, to one fully read request.
    virtual std::string respond(RouteRequest request, const std::string& clientAddress) const = 0;

    // A route that answers on the live connection, if one serves this request
    // line; the gateway checks its guard before handing the connection over.
    virtual std::optional<StreamRoute> matchStream(std::string_view method, std::string_view target) const = 0;

    // The rule of the route that would answer this request (its body not
    // read yet), so that the gateway reads no body its route would refuse;
    // nothing when no route takes it and the answer needs no body. A handler
    // that cannot tell has every request judged as a guarded route's.
    virtual std::optional<RouteGuard> routeGuard(const RouteRequest&) const { return RouteGuard::guarded; }

    // True for a request whose answer is cheap and never waits on anything
    // (health, the bare 404): it is answered on the network thread, without
    // the hop to a worker, so a pool busy with slow requests cannot delay it.
    virtual bool answersAtOnce(const RouteRequest&) const { return false; }

    // True for a request whose answer is a long run (an encode) that should
    // end once its caller has left: the connection is watched while it runs
    // and its request's callerGone raised.
    virtual bool endsWithItsCaller(const RouteRequest&) const { return false; }

    // Whether the head carries the per-launch secret that only the program's
    // own desktop holds, so that its request line is a debug line. Read on
    // the network thread: it must be quick.
    virtual bool showsOwnDesktopSecret(const RequestTrust&) const { return false; }

    // Who the caller is to the connection pool, from the token its head
    // shows: the owner (the desktop's own, or the gateway token where this
    // caller may use it), a paired device, or a stranger. Read on the
    // network thread for every head with a token: quick, and it writes nothing.
    virtual net::CallerStanding poolStanding(const RequestTrust&, bool /*takesGatewayToken*/) const { return net::CallerStanding::stranger; }
};

} // namespace kiv::brain
