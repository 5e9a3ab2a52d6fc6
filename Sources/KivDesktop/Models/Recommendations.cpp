/*
 * Holds the fixed table of recommended models and the small rules around it: licence links, which
 * row counts as pulling, and which typed tags may be pulled. The page model builds its rows from
 * the table and checks install requests against it.
 */
#include "KivModels/Recommendations.h"

#include "KivOnboarding/OllamaEndpoints.h"
#include "KivText/Text.h"

#include <array>

namespace kiv::models {

namespace {

constexpr std::string_view kQwenLicense = "/QwenLM/Qwen2.5/blob/main/LICENSE";
constexpr std::string_view kGemmaTerms = "/gemma/terms";

// The array order is the order of the page's rows. The first field is both the row's id and the
// tag handed to the installer, so it must match the server's name for the model exactly.
constexpr std::array kRecommendations {
    Recommendation { "qwen2.5:32b", "Qwen 2.5 (32B)", "Daily driver. Strong tool use. Needs 32GB+ RAM.", "~20 GB", License::permissive, LicenseSite::code, kQwenLicense },
    Recommendation { "qwen2.5:14b", "Qwen 2.5 (14B)", "Lighter daily driver. Runs on 16 GB of memory.", "~9 GB", License::permissive, LicenseSite::code, kQwenLicense },
    Recommendation { "deepseek-r1:14b", "DeepSeek R1 (14B)", "Reasoning specialty. Slower, deeper thinking.", "~9 GB", License::permissive, LicenseSite::code,
        "/deepseek-ai/DeepSeek-R1/blob/main/LICENSE" },
    Recommendation { "mistral-small:24b", "Mistral Small (24B)", "Strong all-rounder. Apache-2.0 weights.", "~14 GB", License::permissive, LicenseSite::mistral,
        "/news/announcing-mistral-7b/" },
    Recommendation { "gemma4:26b", "Gemma 4 (26B)", "Google's open-weights model. Capable, but acceptable-use restrictions apply.", "~18 GB", License::restricted,
        LicenseSite::googleAI, kGemmaTerms },
    Recommendation { "gemma4:e4b", "Gemma 4 (4B)", "Lighter Gemma. Friendly to 16 GB of memory. Same Gemma terms apply.", "~9.6 GB", License::restricted, LicenseSite::googleAI, kGemmaTerms },
    Recommendation { "gemma3:4b", "Gemma 3 (4B)", "Featherweight for older / sub-16GB hardware. Gemma terms apply.", "~3 GB", License::restricted, LicenseSite::googleAI,
        kGemmaTerms },
};

// Returns a reference into `hosts`, which must outlive its use.
const std::string& hostOf(LicenseSite site, const LicenseHosts& hosts)
{
    switch (site) {
    case LicenseSite::mistral:
        return hosts.mistralHost;
    case LicenseSite::googleAI:
        return hosts.googleAIHost;
    case LicenseSite::code:
        break;
    }
    return hosts.codeHost;
}

} // namespace

// The span views a constant with static lifetime, so callers may keep it.
std::span<const Recommendation> recommendations()
{
    return kRecommendations;
}

// Adds no separator, so each licensePath has to begin with a slash.
std::string licenseURL(const Recommendation& recommendation, const LicenseHosts& hosts)
{
    return "https://" + hostOf(recommendation.site, hosts) + std::string(recommendation.licensePath);
}

// The page's own tag takes precedence: while it is "gemma3:4b", only that row counts as pulling,
// whatever the installer reports. Without one, the installer's phase and model decide.
bool recommendationPulling(std::string_view id, std::string_view pullingTag, const onboarding::OllamaInstaller::PullState& pull)
{
    if (!pullingTag.empty())
        return pullingTag == id;
    return pull.phase == onboarding::OllamaInstaller::PullPhase::pulling && pull.model == id;
}

std::string pullStatusText(std::string_view status)
{
    if (status.empty())
        return "Downloading";
    return text::capitalizedWords(status);
}

// Trims first, so stray spaces around a valid tag do no harm. Empty means nothing can be pulled;
// canPullCustom and pullCustom both rely on this, so they accept the same input.
std::string pullableTag(std::string_view typed)
{
    auto tag = text::trimmedWhitespace(typed);
    return onboarding::OllamaEndpoints::isValidModelName(tag) ? tag : std::string();
}

} // namespace kiv::models
