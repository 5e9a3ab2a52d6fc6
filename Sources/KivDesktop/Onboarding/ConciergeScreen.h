#pragma once

#include "KivOnboarding/SetupBrainDownloader.h"
#include "KivOnboarding/SetupConciergeAgent.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// What the setup concierge's screen shows, worked out from the agent's
// state, the setup model's download and the screen's own two facts, so the
// view only draws it. The texts name this machine, not a Mac.
// What the first run can do here: the whole one-tap setup (the engine, a
// model and the setup model, whose download can be verified), the engine
// and a model without the setup model, or only pointing the way to Ollama,
// which this program cannot install on its own.
enum class ConciergeOffer { oneTap, withOllama, installOllama };

struct ConciergeAvailability {
    // The setup model's file can be verified: its digest is known.
    bool setupModelVerifiable { false };
    bool ollamaAnswers { false };
    // An ollama program is installed, or an archive to install from is set.
    bool ollamaInstallable { false };
};
ConciergeOffer conciergeOffer(const ConciergeAvailability& availability);

struct ConciergeScreenInput {
    SetupConciergeAgent::State agent {};
    // The user pressed "Set me up".
    bool hasStarted { false };
    // The setup model's file is there, so its download can no longer matter.
    bool brainAlreadyInstalled { false };
    SetupBrainDownloader::Phase download { SetupBrainDownloader::Phase::idle };
    // Nothing until the machine was looked at: no way on is offered meanwhile.
    std::optional<ConciergeOffer> offer {};
};

enum class ConciergeContent { pitch, brainDownload, progress };
// `installOllama`: the way to Ollama's own installer, and a fresh look.
enum class ConciergeFooter { start, installOllama, retryDownload, retrySetup, spacer };
// The start button's label for the offer.
std::string conciergeStartLabel(const ConciergeScreenInput& input);

struct ConciergePitchRow {
    std::string icon;
    std::string title;
    std::string body;
};

struct ConciergeStepRow {
    enum class State { pending, active, done };
    std::string label;
    State state { State::pending };
    // While active: the fraction done, when the step knows it.
    std::optional<double> fraction {};
    std::optional<std::string> detail {};
};

inline constexpr std::size_t kConciergeStepCount = 4;
// The longest question the setup model is asked, and the longest answer shown.
inline constexpr std::size_t kMaxBrainQuestionCharacters = 2000;
inline constexpr std::size_t kMaxBrainAnswerCharacters = 4000;
inline constexpr std::string_view kBrainSilentAnswer = "Hmm — try again in a moment.";

bool needsBrainDownload(const ConciergeScreenInput& input);
ConciergeContent conciergeContent(const ConciergeScreenInput& input);
ConciergeFooter conciergeFooter(const ConciergeScreenInput& input);
std::string conciergeTitle(const ConciergeScreenInput& input);
std::string conciergeSubtitle(const ConciergeScreenInput& input);
std::array<ConciergePitchRow, 3> conciergePitch(std::optional<ConciergeOffer> offer);

// 0 while checking (and before), 1 installing, 2 pulling, 3 activating, 4
// once complete, -1 after a failure.
int conciergeStepIndex(SetupConciergeAgent::Stage stage);
std::array<ConciergeStepRow, kConciergeStepCount> conciergeStepRows(const SetupConciergeAgent::State& agent);
// "Installing Ollama failed." for a failed run; empty otherwise.
std::string conciergeFailureHeadline(const SetupConciergeAgent::State& agent);

// The processor as the architecture row names it: "x86-64", "ARM64", or
// the kernel's own name for any other.
std::string architectureName(std::string_view machine);

// A question as the setup model gets it: trimmed and cut; empty when
// nothing is left to ask.
std::string brainQuestion(std::string_view typed);
// The answer as the pane shows it: the fallback for none, cut with "…".
std::string brainAnswer(const std::optional<std::string>& reply);

} // namespace kiv::onboarding
