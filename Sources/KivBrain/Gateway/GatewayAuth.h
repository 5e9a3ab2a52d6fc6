#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivConfig/AccessLevel.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// Answers whether a paired device's token is valid. The desktop installs the
// pairing manager's check; until then the slot is empty and only the gateway
// token (or a mesh identity) is accepted. Called from connection threads; it
// must be thread-safe and quick.
using TokenVerifier = std::function<bool(const std::string& token)>;

// A secret that has a TLS port to travel on must not cross the network in
// the clear: the rejection for a request (client address, the local address
// it reached, path, trust fields) that carries one, or nothing. The local
// address is known only for a caller in 100.64.0.0/10, which may be a
// tailnet peer; it is empty otherwise.
using PlainPortRefusal = std::function<std::optional<ResponseBytes>(std::string_view clientAddress, std::string_view localAddress,
    std::string_view path, const RequestTrust& trust)>;

// What a request presents, and what the gateway knows, for the credential
// checks. `meshNodeID` is set only for requests carried over the mesh.
struct RequestCredentials {
    std::optional<std::string> bearer;
    std::optional<std::string> gatewayToken;
    TokenVerifier verifier;
    std::optional<std::string> meshNodeID;
    // The owner by address: a caller on this computer's plain port that no
    // proxy, page or other road speaks for. It needs no token on the owner's rows.
    bool loopbackCaller { false };
    // Whether the gateway token opens the rows a paired device's token opens
    // (see takesGatewayToken).
    bool takesGatewayToken { false };
};

// Whether the gateway token opens the rows a paired device's token opens
// for a caller at `clientAddress` that came by `transport`: over the TLS
// port, or from this computer, a proxy here included (its callers are
// strangers without the token, and with it are who the token says). A
// caller from another machine straight to the plain port sends it on the
// owner's rows alone, as before a device had a token of its own.
bool takesGatewayToken(std::string_view clientAddress, CallerTransport transport);

// The test each route gets.
enum class RouteGuard {
    open,    // no test
    bearer,  // the bearer check, for every caller
    mcp,     // the single-token check with the per-launch MCP token
    level,   // the access level goes to the handler, which decides
    own,     // the handler checks for itself
    guarded, // a loopback caller passes; anyone else needs the bearer check
    owner,   // the bearer check, and a mesh node is refused: the route starts a coding agent
    // A mesh node is refused; a loopback caller passes; anyone else needs the
    // bearer check: the route queues a coding task.
    guardedOwner,
    // A loopback caller passes; anyone else needs the gateway token itself,
    // not a device token or a mesh identity: the route manages the instances.
    // The TLS port, which exists for the paired devices, does not say it
    // serves these rows to a device.
    gatewayOnly,
};

// 403 {"error": "coding tasks need owner access"}: what a mesh node gets from
// a route that would start a coding agent.
ResponseBytes codingTasksNeedOwner();

// The checks take the request's bearer token as the reader found it
// (RequestTrust::bearer).

// The single-token check with the gateway token: nothing means allowed, else
// the rejection to write. Every refusal of a missing or wrong token names the
// token the route takes and where it is set (base::tokenRefusal).
std::optional<ResponseBytes> authReject(const std::optional<std::string>& bearer, const std::optional<std::string>& expected);

// The single-token check with the per-launch token the coding agents are given.
std::optional<ResponseBytes> codingAgentTokenReject(const std::optional<std::string>& bearer);

// The bearer check used by the routes.
std::optional<ResponseBytes> authReject(const std::optional<std::string>& bearer, const std::optional<std::string>& expected,
    const TokenVerifier& verifier, const std::optional<std::string>& meshAuthenticatedNodeID);

// Whether the bearer token is the running program's own: the gateway token,
// or one `programVerifier` accepts. A paired device's token is not.
bool showsProgramToken(const std::optional<std::string>& bearer, const std::optional<std::string>& gatewayToken,
    const TokenVerifier& programVerifier);

// The memory routes' access level: meshNode for an authenticated mesh node,
// owner for a paired-device token or the gateway token, else anonymous.
config::AccessLevel resolveAccessLevel(const std::optional<std::string>& bearer, const std::optional<std::string>& expected,
    const TokenVerifier& verifier, const std::optional<std::string>& meshAuthenticatedNodeID);

// Exactly 32 hexadecimal digits.
bool isValidMeshAuthenticatedNodeID(const std::optional<std::string>& nodeID);

// "127.0.0.1", "::1", "localhost" or "::ffff:127.0.0.1"; no other 127.x address.
bool isLoopbackAddress(std::string_view clientAddress);

// A loopback address alone is not enough: a browser on this machine can reach
// 127.0.0.1 from any web page. The exemption also needs a Host naming a
// loopback host (or none, from an HTTP/1.0 client) and either no Origin or
// one of `allowedOrigins`. A request a proxy passed on (it carries any header
// of proxyHeaderNames()) comes from wherever the proxy's caller is, and one
// that a page the gateway serves made is that page's, not the owner's;
// neither is a loopback caller, except that a served page may still load the
// served pages themselves (`path` under "/web/"), whose sandbox gives them
// the Origin "null".
bool isLoopbackCaller(std::string_view clientAddress, std::string_view path, const RequestTrust& trust,
    const std::vector<std::string>& allowedOrigins);

// What the gateway knows of a request before its body is read: the rule
// of the route that takes it, and what its size is.
struct BodyScreen {
    RouteGuard guard { RouteGuard::guarded };
    // More than a caller off this machine may send before its credentials
    // are checked, or a chunked body of a size not known yet.
    bool largeBody { false };
    // Whether a bearer token is a running coding agent's task token.
    std::function<bool(std::string_view token)> isAgentToken;
};

// The rejection a request's route would give its caller, judged on the head
// alone so that a body is not read for nothing, or nothing. A caller the
// route takes passes whatever its body's size; the routes that judge their
// callers themselves (level, own) are screened only for a large body from
// off this machine, and pass any credential the program hands out.
std::optional<ResponseBytes> rejectionBeforeBody(const BodyScreen& screen, const RequestCredentials& credentials);


// Applies `guard` to a request: nothing means go on, else the rejection to
// write. `level` and `own` never reject here.
std::optional<ResponseBytes> guardReject(RouteGuard guard, const RequestCredentials& credentials);

// Equality that takes the same time wherever the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace kiv::brain
