#pragma once

#include <string>

namespace kiv::base {

// The token a route takes, as its refusal names it.
enum class RouteToken {
    // KIV_GATEWAY_TOKEN, a paired device's token, or the desktop's own.
    gatewayOrDevice,
    // KIV_GATEWAY_TOKEN itself: a paired device's token does not open the route.
    gatewayOnly,
    // A paired device's token (or the desktop's own): the gateway token does not open the route.
    pairedDevice,
    // The per-launch token Kiv hands each coding agent it starts.
    codingAgent,
};

// Whether Kiv was started with KIV_GATEWAY_TOKEN: a refusal of a route the
// gateway token opens says how to set one when none is.
enum class GatewayTokenState { set, unset };

// What a 401 or 403 for a missing or wrong token says, on every road that
// refuses one: the error callers compare, which token the route takes, and
// where that token is set.
struct TokenRefusal {
    std::string error;
    std::string token;
    std::string fix;
};

TokenRefusal tokenRefusal(RouteToken taken, bool tokenSent, GatewayTokenState gatewayToken = GatewayTokenState::set);

// The refusal as a JSON object's text: {"error", "fix", "token"}.
std::string tokenRefusalBody(RouteToken taken, bool tokenSent, GatewayTokenState gatewayToken = GatewayTokenState::set);

} // namespace kiv::base
