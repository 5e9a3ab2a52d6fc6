#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivText/Text.h"

#include "KivBase/TokenRefusal.h"
#include "KivBrain/BrainConfig.h"
#include "KivCrypto/Encoding.h"
#include "KivBrain/Gateway/HTTPRequest.h"


#include <algorithm>
#include <cctype>

namespace kiv::brain {

namespace {

constexpr std::size_t meshNodeIDLength = 32;

bool hasExpected(const std::optional<std::string>& expected)
{
    return expected && !expected->empty();
}

// The one refusal of a missing or wrong token: it names the token the route
// takes and where that token is set, and how to set one when Kiv runs
// without it.
ResponseBytes tokenRefused(base::RouteToken taken, bool tokenSent, const std::optional<std::string>& gatewayToken)
{
    const auto state = hasExpected(gatewayToken) ? base::GatewayTokenState::set : base::GatewayTokenState::unset;
    return rawResponse(base::tokenRefusalBody(taken, tokenSent, state), 401, "application/json");
}

bool isAllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "127.0.0.1", "localhost" or "[::1]", each optionally followed by ":<port>".
bool isLoopbackHost(std::string_view host)
{
    const std::string lowered = text::asciiLowercased(host);
    for (std::string_view name : { std::string_view("127.0.0.1"), std::string_view("localhost"), std::string_view("[::1]") }) {
        if (lowered == name)
            return true;
        if (std::string_view(lowered).starts_with(name) && lowered.size() > name.size() + 1 && lowered[name.size()] == ':'
            && isAllDigits(std::string_view(lowered).substr(name.size() + 1)))
            return true;
    }
    return false;
}

// Where the gateway serves the web projects' pages.
constexpr std::string_view servedPagesPrefix = "/web/";
// What a browser sends as Origin from a page whose origin is opaque.
constexpr std::string_view opaqueOrigin = "null";

// An HTTP/1.0 client need not send Host (RFC 9112 section 3.2); a browser
// always does, so a loopback call without one is no page's. HTTP/1.1 makes it
// required, and its absence proves nothing.
bool namesLoopbackHost(const RequestTrust& trust)
{
    if (trust.host)
        return isLoopbackHost(*trust.host);
    return trust.http10;
}

// The path of a Referer URL ("http://host:port/path?query" or "/path").
std::string_view refererPath(std::string_view referer)
{
    if (auto scheme = referer.find("://"); scheme != std::string_view::npos) {
        auto path = referer.find('/', scheme + 3);
        return path == std::string_view::npos ? std::string_view() : referer.substr(path);
    }
    return referer;
}

// A browser names the page a request comes from in Referer, and says in the
// fetch metadata whether the user asked for the address (Sec-Fetch-Site
// "none") or a page did, and whether for a document or for a script to read.
bool isMadeByPage(const RequestTrust& trust)
{
    if (trust.referer && refererPath(*trust.referer).starts_with(servedPagesPrefix))
        return true;
    if (!trust.fetchSite || text::asciiLowercased(*trust.fetchSite) == "none")
        return false;
    return !trust.fetchDest || text::asciiLowercased(*trust.fetchDest) != "document";
}

// With a paired-device check installed the gateway token opens the device
// rows only where the caller's road takes it (takesGatewayToken).
bool showsGatewayTokenOnItsRoad(const RequestCredentials& credentials)
{
    if (!credentials.takesGatewayToken || !credentials.verifier || !hasExpected(credentials.gatewayToken))
        return false;
    return credentials.bearer && crypto::constantTimeEquals(*credentials.bearer, *credentials.gatewayToken);
}

// The bearer check of a row a device's token opens.
std::optional<ResponseBytes> tokenReject(const RequestCredentials& credentials)
{
    if (showsGatewayTokenOnItsRoad(credentials))
        return std::nullopt;
    return authReject(credentials.bearer, credentials.gatewayToken, credentials.verifier, credentials.meshNodeID);
}

// Without a token to compare, every caller is refused as one without the
// token, since none it could send would open the route.
std::optional<ResponseBytes> singleTokenReject(const std::optional<std::string>& token, const std::optional<std::string>& expected, base::RouteToken taken)
{
    if (!token)
        return tokenRefused(taken, false, expected);
    if (!hasExpected(expected) || !constantTimeEquals(*token, *expected))
        return tokenRefused(taken, true, expected);
    return std::nullopt;
}

} // namespace

bool constantTimeEquals(std::string_view a, std::string_view b) { return crypto::constantTimeEquals(a, b); }

std::optional<ResponseBytes> authReject(const std::optional<std::string>& token, const std::optional<std::string>& expected)
{
    return singleTokenReject(token, expected, base::RouteToken::gatewayOnly);
}

std::optional<ResponseBytes> codingAgentTokenReject(const std::optional<std::string>& token)
{
    return singleTokenReject(token, BrainConfig::runtimeMCPToken(), base::RouteToken::codingAgent);
}

std::optional<ResponseBytes> authReject(const std::optional<std::string>& token, const std::optional<std::string>& expected,
    const TokenVerifier& verifier, const std::optional<std::string>& meshAuthenticatedNodeID)
{
    if (isValidMeshAuthenticatedNodeID(meshAuthenticatedNodeID))
        return std::nullopt;
    if (!verifier)
        return singleTokenReject(token, expected, base::RouteToken::gatewayOrDevice);
    if (!token || token->empty())
        return tokenRefused(base::RouteToken::gatewayOrDevice, false, expected);
    if (!verifier(*token))
        return tokenRefused(base::RouteToken::gatewayOrDevice, true, expected);
    return std::nullopt;
}

bool showsProgramToken(const std::optional<std::string>& token, const std::optional<std::string>& gatewayToken,
    const TokenVerifier& programVerifier)
{
    if (!token || token->empty())
        return false;
    if (hasExpected(gatewayToken) && constantTimeEquals(*token, *gatewayToken))
        return true;
    return programVerifier && programVerifier(*token);
}

config::AccessLevel resolveAccessLevel(const std::optional<std::string>& token, const std::optional<std::string>& expected,
    const TokenVerifier& verifier, const std::optional<std::string>& meshAuthenticatedNodeID)
{
    if (isValidMeshAuthenticatedNodeID(meshAuthenticatedNodeID))
        return config::AccessLevel::meshNode;
    if (!token || token->empty())
        return config::AccessLevel::anonymous;
    if (verifier && verifier(*token))
        return config::AccessLevel::owner;
    if (hasExpected(expected) && constantTimeEquals(*token, *expected))
        return config::AccessLevel::owner;
    return config::AccessLevel::anonymous;
}

bool takesGatewayToken(std::string_view clientAddress, CallerTransport transport)
{
    return transport == CallerTransport::tls || isLoopbackAddress(clientAddress);
}

bool isValidMeshAuthenticatedNodeID(const std::optional<std::string>& nodeID)
{
    return nodeID && nodeID->size() == meshNodeIDLength
        && std::all_of(nodeID->begin(), nodeID->end(), [](unsigned char c) { return std::isxdigit(c); });
}

bool isLoopbackAddress(std::string_view clientAddress)
{
    // The dual-stack socket shows an IPv4 peer as "::ffff:a.b.c.d"; only
    // 127.0.0.1 itself counts, not the rest of 127/8.
    return clientAddress == "127.0.0.1" || clientAddress == "::1" || clientAddress == "localhost"
        || clientAddress == "::ffff:127.0.0.1";
}

bool isLoopbackCaller(std::string_view clientAddress, std::string_view path, const RequestTrust& trust,
    const std::vector<std::string>& allowedOrigins)
{
    if (!isLoopbackAddress(clientAddress))
        return false;
    if (!namesLoopbackHost(trust) || trust.forwarded)
        return false;
    if (!path.starts_with(servedPagesPrefix) && isMadeByPage(trust))
        return false;
    const auto& origin = trust.origin;
    if (!origin)
        return true;
    // A sandboxed page's origin, which the served pages have: theirs to load
    // one another, no one's for the owner's routes, whatever the list says.
    if (*origin == opaqueOrigin)
        return path.starts_with(servedPagesPrefix);
    return std::find(allowedOrigins.begin(), allowedOrigins.end(), *origin) != allowedOrigins.end();
}

std::optional<ResponseBytes> rejectionBeforeBody(const BodyScreen& screen, const RequestCredentials& credentials)
{
    switch (screen.guard) {
    case RouteGuard::open:
        return std::nullopt;
    case RouteGuard::level:
    case RouteGuard::own: {
        if (credentials.loopbackCaller || !screen.largeBody)
            return std::nullopt;
        const auto level = resolveAccessLevel(credentials.bearer, credentials.gatewayToken, credentials.verifier, credentials.meshNodeID);
        if (level != config::AccessLevel::anonymous)
            return std::nullopt;
        if (!authReject(credentials.bearer, BrainConfig::runtimeMCPToken()))
            return std::nullopt;
        if (credentials.bearer && screen.isAgentToken && screen.isAgentToken(*credentials.bearer))
            return std::nullopt;
        return tokenRefused(base::RouteToken::gatewayOrDevice, credentials.bearer.has_value(), credentials.gatewayToken);
    }
    default:
        return guardReject(screen.guard, credentials);
    }
}

ResponseBytes codingTasksNeedOwner() { return jsonErrorResponse(403, "coding tasks need owner access"); }

std::optional<ResponseBytes> guardReject(RouteGuard guard, const RequestCredentials& credentials)
{
    switch (guard) {
    case RouteGuard::open:
    case RouteGuard::level:
    case RouteGuard::own:
        return std::nullopt;
    case RouteGuard::bearer:
        return tokenReject(credentials);
    case RouteGuard::mcp:
        return codingAgentTokenReject(credentials.bearer);
    case RouteGuard::owner:
        if (isValidMeshAuthenticatedNodeID(credentials.meshNodeID))
            return codingTasksNeedOwner();
        return tokenReject(credentials);
    case RouteGuard::guardedOwner:
        if (isValidMeshAuthenticatedNodeID(credentials.meshNodeID))
            return codingTasksNeedOwner();
        if (credentials.loopbackCaller)
            return std::nullopt;
        return tokenReject(credentials);
    case RouteGuard::gatewayOnly:
        if (credentials.loopbackCaller && !isValidMeshAuthenticatedNodeID(credentials.meshNodeID))
            return std::nullopt;
        return authReject(credentials.bearer, credentials.gatewayToken);
    case RouteGuard::guarded:
        if (credentials.loopbackCaller)
            return std::nullopt;
        return tokenReject(credentials);
    }
    return std::nullopt;
}

} // namespace kiv::brain
