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

    // The address in-process clients dial.
    static constexpr std::string_view host = "127.0.0.1";

    // KIV_BIND_HOST, else "0.0.0.0" (every interface).
    static std::string bindHost();

    // "http://127.0.0.1:1984".
    static std::string baseURL();

    // KIV_GATEWAY_TOKEN, else nothing.
    static std::optional<std::string> gatewayToken();

    // 68 characters made once per process: an upper-case canonical UUID
    // followed by a second one without its hyphens.
    static const std::string& runtimeMCPToken();

    // SUNO_API_KEY, else nothing.
    static std::optional<std::string> sunoAPIKey();
};

} // namespace kiv::brain
