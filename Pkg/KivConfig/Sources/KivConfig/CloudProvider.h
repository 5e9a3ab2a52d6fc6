#pragma once

#include <span>
#include <string_view>

namespace kiv::config {

// The cloud providers whose API keys the user can store. The Messages-API
// provider comes first; callers rely on the order.
enum class CloudProvider {
    anthropic,
    openai,
    google,
    xai,
    deepseek,
    elevenlabs,
    suno,
    runway,
};

// Every provider, in declaration order.
std::span<const CloudProvider> allCases();

// The name the provider's key is stored under, which is also the environment
// variable consulted when none is stored ("ANTHROPIC_API_KEY").
std::string_view keyName(CloudProvider provider);

// The provider's name for people ("Anthropic").
std::string_view displayName(CloudProvider provider);

} // namespace kiv::config
