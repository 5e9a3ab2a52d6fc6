/*
 * Hands out the relay address compiled into the program, as a list that stays empty unless the
 * address has the one accepted form.
 */
#include "KivMesh/Runtime/MeshRelayDefaults.h"

#include <algorithm>

#ifndef KIV_MESH_RELAY_URL
#define KIV_MESH_RELAY_URL ""
#endif

namespace kiv::mesh {

namespace {

constexpr std::string_view secureWebSocketScheme = "wss://";

bool isHostName(std::string_view host)
{
    if (host.empty() || host.front() == '.' || host.front() == '-')
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

} // namespace

std::string_view MeshRelayDefaults::builtInURLString() { return KIV_MESH_RELAY_URL; }

std::vector<std::string> MeshRelayDefaults::builtInURLs()
{
    const auto url = builtInURLString();
    if (!url.starts_with(secureWebSocketScheme) || !isHostName(url.substr(secureWebSocketScheme.size())))
        return {};
    return { std::string(url) };
}

} // namespace kiv::mesh
