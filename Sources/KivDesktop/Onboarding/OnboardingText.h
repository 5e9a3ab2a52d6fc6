#pragma once

#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/OnboardingState.h"
#include "KivOnboarding/SetupBrainDownloader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// The onboarding's texts were written for the Mac; the few that name the
// machine name this one instead. Every other text stands as written.
std::string platformText(std::string_view macText);

// The maker's legal pages: https://<the build's legal host>/legal#terms and
// #privacy.
std::string legalTermsURL();
std::string legalPrivacyURL();

// The text of a byte count as the status lines show it: "512 MB", "2.8 GB".
std::string formatBytesShort(std::int64_t bytes);
// The setup model download's line before the server has sent a length.
inline constexpr std::string_view kReachingMaker = "Reaching qavo.ai…";
// Its line while bytes flow: "42% · 1.2 GB / 2.8 GB".
std::string downloadProgressLine(double progress, std::int64_t received, std::int64_t total);
// A pull's second line: "50% · fetching" for an empty status.
std::string pullPercentLine(double percent, std::string_view status);
// The setup model download's one-line status: "Queued", the progress
// line, "Verifying…", "Ready." or "Failed — see concierge".
std::string ambientStatusText(const SetupBrainDownloader::Status& status);
// The pill's line for a failed model pull.
std::string pullFailedText(std::string_view message);

// The Ollama install step's row for the installer's phase: the label and
// the bar's fraction, none in the phases that cannot tell one.
struct InstallStepRow {
    std::string label;
    std::optional<double> fraction;
};
InstallStepRow installStepRow(const OllamaInstaller::InstallState& state);

// One icon, bold title and body of an introduction card; the icon is a
// symbol name.
struct IntroBeat {
    std::string icon;
    std::string title;
    std::string body;
};

// The card of the explainer, workbench or dock introduction step.
struct IntroCard {
    std::string title;
    std::optional<std::string> subtitle;
    std::string button;
    std::array<IntroBeat, 3> beats;
};

// The card of one of the three introduction steps, the platform's texts put
// in; nothing for any other step.
std::optional<IntroCard> introCard(OnboardingState::Step step);

} // namespace kiv::onboarding
