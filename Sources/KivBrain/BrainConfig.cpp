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

std::string BrainConfig::baseURL()
{
    return "http://127.0.0.1:" + std::to_string(port);
}

std::optional<std::string> BrainConfig::gatewayToken()
{
    return base::environmentValue("KIV_GATEWAY_TOKEN");
}

const std::string& BrainConfig::runtimeMCPToken()
{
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
