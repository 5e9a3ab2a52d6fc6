/*
 * Answers each cloud provider's key name and display name from one compile-time table, and hands
 * out the provider list built from the same rows. Lookups index the table by the enumerator's
 * numeric value, so row order has to equal declaration order, which a static_assert enforces at
 * build time. The views and the span point at static data, so they stay valid for the whole run.
 */
#include "KivConfig/CloudProvider.h"

#include <array>

namespace kiv::config {

namespace {

struct ProviderInfo {
    CloudProvider provider;
    std::string_view keyName;
    std::string_view displayName;
};

// A provider added at the end of the enumeration needs a row here too: the assertion checks the
// rows present, not that each enumerator has one.
constexpr std::array kProviders {
    ProviderInfo { CloudProvider::anthropic, "ANTHROPIC_API_KEY", "Anthropic" },
    ProviderInfo { CloudProvider::openai, "OPENAI_API_KEY", "OpenAI" },
    ProviderInfo { CloudProvider::google, "GOOGLE_API_KEY", "Google" },
    ProviderInfo { CloudProvider::xai, "XAI_API_KEY", "xAI" },
    ProviderInfo { CloudProvider::deepseek, "DEEPSEEK_API_KEY", "DeepSeek" },
    ProviderInfo { CloudProvider::elevenlabs, "ELEVENLABS_API_KEY", "ElevenLabs" },
    ProviderInfo { CloudProvider::suno, "SUNO_API_KEY", "Suno" },
    ProviderInfo { CloudProvider::runway, "RUNWAY_API_KEY", "Runway" },
};

constexpr std::array<CloudProvider, kProviders.size()> makeCases()
{
    std::array<CloudProvider, kProviders.size()> cases {};
    for (size_t i = 0; i < kProviders.size(); ++i)
        cases[i] = kProviders[i].provider;
    return cases;
}

constexpr auto kCases = makeCases();

constexpr bool tableFollowsDeclarationOrder()
{
    for (size_t i = 0; i < kProviders.size(); ++i) {
        if (static_cast<size_t>(kProviders[i].provider) != i)
            return false;
    }
    return true;
}
static_assert(tableFollowsDeclarationOrder(), "the provider table must list providers in declaration order");

// A value outside the enumeration (only reachable through a cast) has no
// names rather than borrowing another provider's.
const ProviderInfo* info(CloudProvider provider)
{
    auto index = static_cast<size_t>(provider);
    // For example, google is 2 and gets the third row, while a cast of 8 equals the table size and
    // gets null.
    return index < kProviders.size() ? &kProviders[index] : nullptr;
}

} // namespace

std::span<const CloudProvider> allCases()
{
    return kCases;
}

std::string_view keyName(CloudProvider provider)
{
    auto* entry = info(provider);
    return entry ? entry->keyName : std::string_view {};
}

std::string_view displayName(CloudProvider provider)
{
    auto* entry = info(provider);
    return entry ? entry->displayName : std::string_view {};
}

} // namespace kiv::config
