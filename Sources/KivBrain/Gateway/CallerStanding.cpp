/*
 * Ranks a caller by its token, names the group a device's token counts under, and decides whether
 * a request may pass as local. Cheap refusals come first, and the costlier lookups run only when
 * needed.
 */
#include "KivBrain/Gateway/CallerStanding.h"

#include "KivBrain/Gateway/ClientAddress.h"

#include <functional>
#include <vector>

namespace kiv::brain {

Standing standingOf(const GatewayAccess& access, const std::optional<std::string>& bearer, bool takesToken)
{
    if (!bearer)
        return Standing::stranger;
    if (access.gatewayToken && takesToken && constantTimeEquals(*bearer, *access.gatewayToken))
        return Standing::owner;
    // A token that did not match as the owner's still gets its chance here.
    if (access.tokenVerifier && access.tokenVerifier(*bearer))
        return Standing::device;
    return Standing::stranger;
}

std::string deviceGroup(std::string_view token)
{
    // std::hash is only sure to repeat within one run, so this name must not be stored.
    return "device " + std::to_string(std::hash<std::string_view> {}(token));
}

bool isLoopbackRequest(const std::string& clientAddress, CallerTransport transport, const RequestHead& head, const GatewayRequestHandler& handler)
{
    if (transport == CallerTransport::tls || !isLoopbackAddress(clientAddress))
        return false;
    std::vector<std::string> allowedOrigins;
    if (head.trust.origin) {
        if (auto access = handler.access(); access.allowedOrigins)
            allowedOrigins = access.allowedOrigins();
    }
    return isLoopbackCaller(clientAddress, head.path, head.trust, allowedOrigins);
}

} // namespace kiv::brain
