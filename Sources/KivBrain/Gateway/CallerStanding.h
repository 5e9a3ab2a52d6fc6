#pragma once

#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/GatewayRequestHandler.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// Who a caller is, from its token: the owner (the gateway token, where this
// port takes it), a paired device, or a caller who showed neither.
enum class Standing : std::uint8_t { stranger, device, owner };

Standing standingOf(const GatewayAccess& access, const std::optional<std::string>& bearer, bool takesToken);

// A paired device is one group whichever addresses it calls from; the
// token itself is not kept as the group's name.
std::string deviceGroup(std::string_view token);

// The owner by address. A caller of the TLS port is never one, whatever its
// address: a forwarder of that port on this computer relays strangers from
// 127.0.0.1, and a device there has a token to show.
bool isLoopbackRequest(const std::string& clientAddress, CallerTransport transport, const RequestHead& head, const GatewayRequestHandler& handler);

} // namespace kiv::brain
