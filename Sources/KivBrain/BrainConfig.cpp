#include "KivBrain/BrainConfig.h"

#include "KivBase/Environment.h"

#include <openssl/rand.h>

#include <array>
#include <cstdlib>

namespace kiv::brain {

namespace {

constexpr std::string_view defaultBindHost = "0.0.0.0";
constexpr std::size_t uuidBytes = 16;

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
        std::string second = randomUUIDString();
        std::erase(second, '-');
        return randomUUIDString() + second;
    }();
    return token;
}

std::optional<std::string> BrainConfig::sunoAPIKey()
{
    return base::environmentValue("SUNO_API_KEY");
}

std::string randomUUIDString()
{
    std::array<unsigned char, uuidBytes> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The token guards the gateway; a predictable one is worse than none.
        std::abort();
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);

    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace kiv::brain
