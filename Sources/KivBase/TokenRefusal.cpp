/*
 * Builds the explanation a caller gets when a route refuses its token. The kind of token the route
 * takes selects two texts, a short name and an instruction for where to find the token.
 * tokenRefusal() joins these with what is known about the request, and tokenRefusalBody() turns
 * the result into JSON text. Nothing here checks a token; the callers pass in what they found.
 */
#include "KivBase/TokenRefusal.h"

#include <nlohmann/json.hpp>

namespace kiv::base {

namespace {

constexpr const char* sendHeader = "send the header 'Authorization: Bearer <token>' with ";

std::string tokenName(RouteToken taken)
{
    switch (taken) {
    case RouteToken::gatewayOrDevice:
        return "KIV_GATEWAY_TOKEN, a paired device's token or the desktop's own";
    case RouteToken::gatewayOnly:
        return "KIV_GATEWAY_TOKEN";
    case RouteToken::pairedDevice:
        return "a paired device's token";
    case RouteToken::codingAgent:
        return "the coding agent's token";
    }
    // Reached only by a value outside the enumerators, since the switch returns for every one of
    // them.
    return "KIV_GATEWAY_TOKEN";
}

std::string whereSet(RouteToken taken)
{
    switch (taken) {
    case RouteToken::gatewayOrDevice:
        return std::string(sendHeader)
            + "the token set in KIV_GATEWAY_TOKEN when Kiv started (from this computer or over the pairing TLS port), or the token a device "
              "got when it paired (Settings → Devices pairs a phone); the desktop sends its own";
    case RouteToken::gatewayOnly:
        return std::string(sendHeader)
            + "the token set in KIV_GATEWAY_TOKEN when Kiv started, or call from the desktop on this computer; a paired device's token does not "
              "open this route";
    case RouteToken::pairedDevice:
        return std::string(sendHeader)
            + "the token the device got when it paired (Settings → Devices pairs a phone); the desktop sends its own, and KIV_GATEWAY_TOKEN "
              "does not open this route";
    case RouteToken::codingAgent:
        return std::string(sendHeader)
            + "the token Kiv writes into the configuration of each coding agent it starts (it changes at every launch), or the task's own "
              "token the agent was given";
    }
    return {};
}

bool takesGatewayToken(RouteToken taken) { return taken == RouteToken::gatewayOrDevice || taken == RouteToken::gatewayOnly; }

} // namespace

TokenRefusal tokenRefusal(RouteToken taken, bool tokenSent, GatewayTokenState gatewayToken)
{
    auto fix = (tokenSent ? std::string("the token sent is not one this route takes: ") : std::string()) + whereSet(taken);
    // Setting the variable helps only where the route accepts that token, so a route for paired
    // devices or coding agents never gets this advice.
    if (gatewayToken == GatewayTokenState::unset && takesGatewayToken(taken))
        fix += "; Kiv was started without KIV_GATEWAY_TOKEN, so set it to a secret of your choosing and start Kiv again to use one";
    return { tokenSent ? "invalid token" : "missing Bearer token", tokenName(taken), std::move(fix) };
}

std::string tokenRefusalBody(RouteToken taken, bool tokenSent, GatewayTokenState gatewayToken)
{
    const auto refusal = tokenRefusal(taken, tokenSent, gatewayToken);
    // nlohmann::json sorts object keys by default, so the text comes out as error, fix, token
    // whatever the order here.
    return nlohmann::json { { "error", refusal.error }, { "token", refusal.token }, { "fix", refusal.fix } }.dump();
}

} // namespace kiv::base
