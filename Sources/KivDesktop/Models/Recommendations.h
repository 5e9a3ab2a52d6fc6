#pragma once

#include "KivOnboarding/OllamaInstaller.h"

#include <span>
#include <string>
#include <string_view>

namespace kiv::models {

enum class License { permissive, restricted };

// The sites the licence links point at, each a host name kept in settings.
struct LicenseHosts {
    std::string codeHost { "github.com" };
    std::string mistralHost { "mistral.ai" };
    std::string googleAIHost { "ai.google.dev" };
};

enum class LicenseSite { code, mistral, googleAI };

// A model the page offers to pull with one press.
struct Recommendation {
    std::string_view id;
    std::string_view displayName;
    std::string_view blurb;
    std::string_view size;
    License license;
    LicenseSite site;
    std::string_view licensePath;
};

// The seven recommendations in the order the page shows them.
std::span<const Recommendation> recommendations();

std::string licenseURL(const Recommendation& recommendation, const LicenseHosts& hosts);

// Whether the row of `id` reads "Pulling…": the page's own pull decides
// while it runs; otherwise a pull the installer reports for that model.
bool recommendationPulling(std::string_view id, std::string_view pullingTag, const onboarding::OllamaInstaller::PullState& pull);

// The strip's text for a pull's status: "Downloading" when empty, else
// every word capitalised ("pulling manifest" reads "Pulling Manifest").
std::string pullStatusText(std::string_view status);

// The custom pull's tag as it would be pulled: trimmed, and empty unless
// the local model server's name rule accepts it.
std::string pullableTag(std::string_view typed);

} // namespace kiv::models
