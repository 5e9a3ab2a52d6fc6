#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// The fixed facts of the local gateway and the few secrets the brain takes
// from the environment or makes at launch. Members that read the environment
// do so on every call, so a later change is seen; an empty variable counts as
// unset.
struct BrainConfig {
    static constexpr std::uint16_t port = 1984;

    // KIV_BIND_HOST, else "0.0.0.0" (every interface).
    static std::string bindHost();

    // The address a caller on this computer dials to reach a gateway bound
    // to `bindHost`: the loopback address for every interface ("0.0.0.0",
    // "::") and for "localhost", else the bound address itself, which is
    // the only one such a gateway answers on.
    static std::string dialHost(std::string_view bindHost);

    // "http://<host>:<port>", an IPv6 address in brackets.
    static std::string baseURL(std::string_view host, std::uint16_t port);

    // KIV_GATEWAY_TOKEN, else nothing.
    static std::optional<std::string> gatewayToken();

    // 68 characters made once per process: an upper-case canonical UUID
    // followed by a second one without its hyphens.
    static const std::string& runtimeMCPToken();

    // SUNO_API_KEY, else nothing.
    static std::optional<std::string> sunoAPIKey();
};

} // namespace kiv::brain
