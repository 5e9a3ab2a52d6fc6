#pragma once

#include <span>
#include <string_view>

namespace kiv::brain {

// The header fields a proxy, load balancer or CDN adds to a request it passes
// on, in lower case; a name ending in '-' stands for every field it begins.
// A request that carries any of them came through something in front of the
// gateway, from wherever that thing's caller is, so it is never this
// computer's own loopback call, and a paired device's token in it has
// crossed a network in the clear. A proxy that adds none of them (and
// rewrites Host) cannot be told from this computer: then only the token
// guards the gateway, as docs/configuration.md says.
std::span<const std::string_view> proxyHeaderNames();

// Whether a field name, in lower case, is one a proxy adds; the request
// reader sets RequestTrust::forwarded with it.
bool isProxyHeaderName(std::string_view lowered);

} // namespace kiv::brain
