#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivText/Text.h"

#include "KivBrain/BrainConfig.h"
#include "KivCrypto/Encoding.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/ProxyHeaders.h"


#include <algorithm>
#include <cctype>

namespace kiv::brain {

namespace {

constexpr std::string_view bearerPrefix = "bearer ";
constexpr std::size_t meshNodeIDLength = 32;

std::optional<ResponseBytes> authNotConfigured()
{
    return jsonErrorResponse(503, "gateway auth not configured");
}

std::optional<ResponseBytes> missingBearerToken()
{
    return jsonErrorResponse(401, "missing Bearer token");
}

std::optional<ResponseBytes> invalidToken()
{
    return jsonErrorResponse(401, "invalid token");
}

bool hasExpected(const std::optional<std::string>& expected)
{
    return expected && !expected->empty();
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
bool namesLoopbackHost(std::string_view headerText)
{
    if (const auto host = parseHeaderValue("Host", headerText))
        return isLoopbackHost(*host);
    const auto requestLine = headerText.substr(0, headerText.find("\r\n"));
    return requestLine.ends_with(" HTTP/1.0");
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
bool isMadeByPage(std::string_view headerText)
{
    if (auto referer = parseHeaderValue("Referer", headerText); referer && refererPath(*referer).starts_with(servedPagesPrefix))
        return true;
    auto site = parseHeaderValue("Sec-Fetch-Site", headerText);
    if (!site || text::asciiLowercased(*site) == "none")
        return false;
    auto destination = parseHeaderValue("Sec-Fetch-Dest", headerText);
    return !destination || text::asciiLowercased(*destination) != "document";
}

// With a paired-device check installed the gateway token no longer opens
// bearer rows from the network; a caller on this machine still may use it.
bool isGatewayTokenFromLoopback(const RequestCredentials& credentials)
{
    if (!credentials.loopbackCaller || !credentials.verifier || !hasExpected(credentials.gatewayToken))
        return false;
    const auto token = bearerToken(credentials.headerText);
    return token && crypto::constantTimeEquals(*token, *credentials.gatewayToken);
}

} // namespace

bool constantTimeEquals(std::string_view a, std::string_view b) { return crypto::constantTimeEquals(a, b); }

std::optional<std::string> bearerToken(std::string_view headerText)
{
    const std::string authorization = parseHeaderValue("Authorization", headerText).value_or("");
    // HTTP's scheme names are case-insensitive: "bearer" and "BEARER" are the same scheme.
    if (!text::asciiLowercased(std::string_view(authorization).substr(0, bearerPrefix.size())).starts_with(bearerPrefix))
        return std::nullopt;
    return std::string(text::trimmedHorizontalSpace(std::string_view(authorization).substr(bearerPrefix.size())));
}

std::optional<ResponseBytes> authReject(std::string_view headerText, const std::optional<std::string>& expected)
{
    if (!hasExpected(expected))
        return authNotConfigured();
    const auto token = bearerToken(headerText);
    if (!token)
        return missingBearerToken();
    if (!constantTimeEquals(*token, *expected))
        return invalidToken();
    return std::nullopt;
}

std::optional<ResponseBytes> authReject(std::string_view headerText, const std::optional<std::string>& expected,
    const TokenVerifier& verifier, const std::optional<std::string>& meshAuthenticatedNodeID)
{
    if (isValidMeshAuthenticatedNodeID(meshAuthenticatedNodeID))
        return std::nullopt;
    if (!verifier)
        return authReject(headerText, expected);
    const auto token = bearerToken(headerText);
    if (!token || token->empty())
        return missingBearerToken();
    if (!verifier(*token))
        return invalidToken();
    return std::nullopt;
}

bool showsProgramToken(std::string_view headerText, const std::optional<std::string>& gatewayToken, const TokenVerifier& programVerifier)
{
    const auto token = bearerToken(headerText);
    if (!token || token->empty())
        return false;
    if (hasExpected(gatewayToken) && constantTimeEquals(*token, *gatewayToken))
        return true;
    return programVerifier && programVerifier(*token);
}

config::AccessLevel resolveAccessLevel(std::string_view headerText, const std::optional<std::string>& expected,
    const TokenVerifier& verifier, const std::optional<std::string>& meshAuthenticatedNodeID)
{
    if (isValidMeshAuthenticatedNodeID(meshAuthenticatedNodeID))
        return config::AccessLevel::meshNode;
    const auto token = bearerToken(headerText);
    if (!token || token->empty())
        return config::AccessLevel::anonymous;
    if (verifier && verifier(*token))
        return config::AccessLevel::owner;
    if (hasExpected(expected) && constantTimeEquals(*token, *expected))
        return config::AccessLevel::owner;
    return config::AccessLevel::anonymous;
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

bool isLoopbackCaller(std::string_view clientAddress, std::string_view path, std::string_view headerText,
    const std::vector<std::string>& allowedOrigins)
{
    if (!isLoopbackAddress(clientAddress))
        return false;
    if (!namesLoopbackHost(headerText) || carriesProxyHeader(headerText))
        return false;
    if (!path.starts_with(servedPagesPrefix) && isMadeByPage(headerText))
        return false;
    const auto origin = parseHeaderValue("Origin", headerText);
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
        const auto level = resolveAccessLevel(credentials.headerText, credentials.gatewayToken, credentials.verifier, credentials.meshNodeID);
        if (level != config::AccessLevel::anonymous)
            return std::nullopt;
        if (!authReject(credentials.headerText, BrainConfig::runtimeMCPToken()))
            return std::nullopt;
        if (auto token = bearerToken(credentials.headerText); token && screen.isAgentToken && screen.isAgentToken(*token))
            return std::nullopt;
        return bearerToken(credentials.headerText) ? invalidToken() : missingBearerToken();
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
        if (isGatewayTokenFromLoopback(credentials))
            return std::nullopt;
        return authReject(credentials.headerText, credentials.gatewayToken, credentials.verifier, credentials.meshNodeID);
    case RouteGuard::mcp:
        return authReject(credentials.headerText, BrainConfig::runtimeMCPToken());
    case RouteGuard::owner:
        if (isValidMeshAuthenticatedNodeID(credentials.meshNodeID))
            return codingTasksNeedOwner();
        if (isGatewayTokenFromLoopback(credentials))
            return std::nullopt;
        return authReject(credentials.headerText, credentials.gatewayToken, credentials.verifier, credentials.meshNodeID);
    case RouteGuard::guardedOwner:
        if (isValidMeshAuthenticatedNodeID(credentials.meshNodeID))
            return codingTasksNeedOwner();
        if (credentials.loopbackCaller)
            return std::nullopt;
        return authReject(credentials.headerText, credentials.gatewayToken, credentials.verifier, credentials.meshNodeID);
    case RouteGuard::gatewayOnly:
        if (credentials.loopbackCaller && !isValidMeshAuthenticatedNodeID(credentials.meshNodeID))
            return std::nullopt;
        return authReject(credentials.headerText, credentials.gatewayToken);
    case RouteGuard::guarded:
        if (credentials.loopbackCaller)
            return std::nullopt;
        return authReject(credentials.headerText, credentials.gatewayToken, credentials.verifier, credentials.meshNodeID);
    }
    return std::nullopt;
}

} // namespace kiv::brain
