#include "KivBrain/Gateway/ProxyHeaders.h"

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

constexpr std::array<std::string_view, 17> names {
    // RFC 7239, and the via of RFC 9110 that every HTTP proxy adds.
    "forwarded",
    "via",
    // The de facto family: X-Forwarded-For, -Proto, -Host, -Port, -Server,
    // -Prefix, -Ssl, -Uri and the rest.
    "x-forwarded-",
    // Rewrites that keep the first request's target or host (IIS, Envoy).
    "x-original-",
    // The caller's address as nginx, Apache, Akamai, Cloudflare, Fastly,
    // Rackspace, BlueCoat and cloud load balancers write it.
    "x-real-ip",
    "x-client-ip",
    "client-ip",
    "true-client-ip",
    "cf-connecting-ip",
    "cf-connecting-ipv6",
    "fastly-client-ip",
    "x-cluster-client-ip",
    "x-proxyuser-ip",
    "x-envoy-external-address",
    "x-azure-clientip",
    "x-appengine-user-ip",
    // A proxy's own host field for the name its caller asked for.
    "x-host",
};

} // namespace

std::span<const std::string_view> proxyHeaderNames() { return names; }

bool isProxyHeaderName(std::string_view lowered)
{
    return std::any_of(names.begin(), names.end(), [lowered](std::string_view name) {
        return name.ends_with('-') ? lowered.starts_with(name) : lowered == name;
    });
}

} // namespace kiv::brain
