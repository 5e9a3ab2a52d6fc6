/*
 * Works out where the gateway listens, how to dial it and which secrets apply; only the MCP token
 * is kept between calls.
 */
#include "KivBrain/BrainConfig.h"

#include "KivBase/Environment.h"
#include "KivBase/Uuid.h"

#include <algorithm>

namespace kiv::brain {

namespace {

constexpr std::string_view defaultBindHost = "0.0.0.0";

} // namespace

std::string BrainConfig::bindHost()
{
    return base::environmentValue("KIV_BIND_HOST").value_or(std::string(defaultBindHost));
}

std::string BrainConfig::dialHost(std::string_view bindHost)
{
    if (bindHost.empty() || bindHost == defaultBindHost || bindHost == "localhost")
        return "127.0.0.1";
    if (bindHost == "::")
        return "::1";
    return std::string(bindHost);
}

std::string BrainConfig::baseURL(std::string_view host, std::uint16_t port)
{
    const bool ipv6 = host.find(':') != std::string_view::npos;
    return "http://" + (ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

std::optional<std::string> BrainConfig::gatewayToken()
{
    return base::environmentValue("KIV_GATEWAY_TOKEN");
}

const std::string& BrainConfig::runtimeMCPToken()
{
    // The static is filled on the first call, once even when threads race: 36 characters plus 32
    // make 68.
    static const std::string token = [] {
        std::string second = Uuid::random().text();
        std::erase(second, '-');
        return Uuid::random().text() + second;
    }();
    return token;
}

std::optional<std::string> BrainConfig::sunoAPIKey()
{
    return base::environmentValue("SUNO_API_KEY");
}

} // namespace kiv::brain
