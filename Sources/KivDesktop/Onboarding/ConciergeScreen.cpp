/*
 * Turns one snapshot of the setup run into what the screen draws: content, footer, texts and step
 * rows. The functions keep no state and only read their arguments, so they can be called again in
 * any order whenever the input changes. Content, footer, title and subtitle each test hasStarted
 * first and needsBrainDownload second, and only then look at the agent's stage; keeping that order
 * keeps the four in agreement about which screen is up. The step rows and the failure headline
 * depend on the agent's state alone.
 */
#include "KivOnboarding/ConciergeScreen.h"

#include "KivBrain/Agents/LeadAgentName.h"
#include "KivOnboarding/OnboardingText.h"
#include "KivText/Text.h"

namespace kiv::onboarding {

namespace {

using Stage = SetupConciergeAgent::Stage;
using RowState = ConciergeStepRow::State;

constexpr std::string_view kDefaultAgentName = brain::builtinagents::leadName;

// Indexed by conciergeStepIndex, so the order must match its results 0 to 3. A missing entry would
// still compile and leave an empty label.
constexpr std::array<std::string_view, kConciergeStepCount> kStepLabels {
    "Checking your system",
    "Installing the local engine",
    "Downloading your daily-driver model",
    "Activating",
};

// The small text under the active row. Checking, idle and the two end stages have none, so the
// row's detail stays unset rather than empty.
std::optional<std::string> detailOf(const SetupConciergeAgent::State& agent)
{
    switch (agent.stage) {
    case Stage::installingOllama:
        return agent.detail;
    case Stage::pullingModel:
        return agent.model + " · " + agent.detail;
    case Stage::activatingModel:
        return agent.model;
    default:
        return std::nullopt;
    }
}

} // namespace

ConciergeOffer conciergeOffer(const ConciergeAvailability& availability)
{
    // Either an answering server or something to install from is enough to go on; only when both
    // are missing is the user sent to Ollama. Past this point the digest alone decides: an engine
    // that can be installed but no verifiable setup model gives withOllama.
    if (!availability.ollamaAnswers && !availability.ollamaInstallable)
        return ConciergeOffer::installOllama;
    return availability.setupModelVerifiable ? ConciergeOffer::oneTap : ConciergeOffer::withOllama;
}

// Only the one-tap setup downloads the setup model, so only there can its
// failure take the screen.
bool needsBrainDownload(const ConciergeScreenInput& input)
{
    // An offer not yet known compares unequal to oneTap, so it needs no check of its own. A failed
    // download is ignored once the file is there.
    return input.hasStarted && input.offer == ConciergeOffer::oneTap && !input.brainAlreadyInstalled
        && input.download == SetupBrainDownloader::Phase::failed;
}

ConciergeContent conciergeContent(const ConciergeScreenInput& input)
{
    if (!input.hasStarted)
        return ConciergeContent::pitch;
    if (needsBrainDownload(input))
        return ConciergeContent::brainDownload;
    return ConciergeContent::progress;
}

ConciergeFooter conciergeFooter(const ConciergeScreenInput& input)
{
    if (!input.hasStarted) {
        // This must come before the comparison below: an empty offer is unequal to installOllama
        // and would show the start button before the machine was looked at.
        if (!input.offer)
            return ConciergeFooter::spacer;
        return input.offer == ConciergeOffer::installOllama ? ConciergeFooter::installOllama : ConciergeFooter::start;
    }
    // Tested before the agent's failure: when both the download and the agent have failed, the
    // download's retry is the one shown.
    if (needsBrainDownload(input))
        return ConciergeFooter::retryDownload;
    if (input.agent.stage == Stage::failed)
        return ConciergeFooter::retrySetup;
    return ConciergeFooter::spacer;
}

std::string conciergeStartLabel(const ConciergeScreenInput& input)
{
    // Every offer but withOllama gets the one-tap wording, an empty one too, though the footer
    // shows no start button then.
    return input.offer == ConciergeOffer::withOllama ? "Set up with Ollama" : "Set me up";
}

std::string conciergeTitle(const ConciergeScreenInput& input)
{
    if (!input.hasStarted)
        return "Let's get you set up.";
    if (needsBrainDownload(input))
        return "Bringing " + std::string(kDefaultAgentName) + " online…";
    // Each stage returns from the switch, so the empty title after it is reached only by a value
    // outside the enumeration.
    switch (input.agent.stage) {
    case Stage::idle:
    case Stage::checkingSystem:
        return platformText("Getting your computer ready…");
    case Stage::installingOllama:
        return "Installing the local engine…";
    case Stage::pullingModel:
        return "Downloading your model…";
    case Stage::activatingModel:
        return "Almost there…";
    case Stage::complete:
        return "Setup complete.";
    case Stage::failed:
        return "Something went wrong.";
    }
    return {};
}

std::string conciergeSubtitle(const ConciergeScreenInput& input)
{
    if (!input.hasStarted) {
        // The offer is dereferenced just below, so the empty case has to leave first.
        if (!input.offer)
            return "Looking at what this computer has…";
        switch (*input.offer) {
        case ConciergeOffer::oneTap:
            return platformText("One click. We'll install everything Kiv needs to run on your computer.");
        case ConciergeOffer::withOllama:
            return "Kiv runs its models on Ollama, which is on this computer. One click picks a model that fits and makes it active.";
        case ConciergeOffer::installOllama:
            return "Ollama is not on this computer yet: install it, start it, then look again.";
        }
    }
    if (needsBrainDownload(input))
        return platformText(std::string(kDefaultAgentName) + "'s brain only downloads once. After this it stays on your computer across every update.");
    if (input.agent.stage == Stage::failed)
        return "You can try again or configure manually.";
    if (input.agent.stage == Stage::complete)
        return std::string(kDefaultAgentName) + " is ready. Continuing…";
    return "Sit back — this takes a few minutes the first time.";
}

std::array<ConciergePitchRow, 3> conciergePitch(std::optional<ConciergeOffer> offer)
{
    const std::string handOff = "Hand off to " + std::string(kDefaultAgentName);
    const std::string handOffBody = "When it's ready, " + std::string(kDefaultAgentName) + ", Kiv's default agent, takes over and you start talking.";
    // Without an engine nothing can be promised for one click, so the first two rows describe what
    // happens once Ollama answers. The hand-off row is the same for every offer.
    if (offer == ConciergeOffer::installOllama)
        return { {
            { "checkmark.shield.fill", "Local AI engine", "The free engine Kiv runs its models on, from ollama.com." },
            { "cpu.fill", "Your daily-driver model", "Once Ollama answers, we'll pick one that fits." },
            { "wand.and.stars", handOff, handOffBody },
        } };
    // An offer not yet known reads like oneTap here: the row says the engine will be installed.
    const bool engineHere = offer == ConciergeOffer::withOllama;
    return { {
        { "checkmark.shield.fill", "Local AI engine",
            engineHere ? "Ollama, the free local engine Kiv runs on, is already here." : platformText("We'll install Ollama — the free local engine Kiv runs on.") },
        { "cpu.fill", "Your daily-driver model", platformText("We'll pick the best model for your computer and download it.") },
        { "wand.and.stars", handOff, handOffBody },
    } };
}

// Positions match kStepLabels. Complete gives 4, one past the last row, which makes
// conciergeStepRows tick all four; the -1 for a failure is no row, so that function asks
// failedStepIndex instead.
int conciergeStepIndex(Stage stage)
{
    switch (stage) {
    case Stage::idle:
    case Stage::checkingSystem:
        return 0;
    case Stage::installingOllama:
        return 1;
    case Stage::pullingModel:
        return 2;
    case Stage::activatingModel:
        return 3;
    case Stage::complete:
        return 4;
    case Stage::failed:
        return -1;
    }
    return -1;
}

namespace {

// The row a failed run stopped at, from the stage its detail names; the
// first when it names none of them.
int failedStepIndex(const SetupConciergeAgent::State& agent)
{
    // On a failure the detail holds the name of the stage that failed, the same text
    // conciergeFailureHeadline puts before "failed."
    if (agent.detail == SetupConciergeAgent::kInstallingStage)
        return conciergeStepIndex(Stage::installingOllama);
    if (agent.detail == SetupConciergeAgent::kPullingStage)
        return conciergeStepIndex(Stage::pullingModel);
    return 0;
}

} // namespace

// Places each row by comparing its position with the current step: before it done, at it active,
// after it pending. While pulling, current is 2, so rows 0 and 1 are done, 2 is active and 3 is
// pending. If the pull fails, current is still 2 but row 2 turns pending too, and no row is
// active.
std::array<ConciergeStepRow, kConciergeStepCount> conciergeStepRows(const SetupConciergeAgent::State& agent)
{
    const bool failed = agent.stage == Stage::failed;
    int current = failed ? failedStepIndex(agent) : conciergeStepIndex(agent.stage);
    std::array<ConciergeStepRow, kConciergeStepCount> rows;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto& row = rows[index];
        row.label = std::string(kStepLabels[index]);
        int position = static_cast<int>(index);
        // A failure keeps the steps done before it ticked; the one that
        // failed and those after it wait for a new try.
        if (position > current || (failed && position == current)) {
            row.state = RowState::pending;
            continue;
        }
        if (position < current) {
            row.state = RowState::done;
            continue;
        }
        row.state = RowState::active;
        // Only installing and pulling pass a percentage on; checking and activating leave the
        // fraction empty, which means progress is unknown, not zero.
        if (agent.stage == Stage::installingOllama || agent.stage == Stage::pullingModel)
            row.fraction = agent.percent;
        row.detail = detailOf(agent);
    }
    return rows;
}

std::string conciergeFailureHeadline(const SetupConciergeAgent::State& agent)
{
    // Outside a failure the detail is progress text, which would make no sense in front of
    // "failed."
    if (agent.stage != Stage::failed)
        return {};
    return agent.detail + " failed.";
}

std::string architectureName(std::string_view machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return "x86-64";
    if (machine == "aarch64" || machine == "arm64")
        return "ARM64";
    return std::string(machine);
}

std::string brainQuestion(std::string_view typed)
{
    // Trimmed before it is cut, so leading blanks do not use up the 2000 characters.
    return text::characterPrefix(text::trimmedWhitespace(typed), kMaxBrainQuestionCharacters);
}

std::string brainAnswer(const std::optional<std::string>& reply)
{
    // An empty reply counts as none, so the pane never shows a blank answer.
    if (!reply || reply->empty())
        return std::string(kBrainSilentAnswer);
    if (text::characterCount(*reply) <= kMaxBrainAnswerCharacters)
        return *reply;
    // One character is given up for the "…": a reply of 5000 characters becomes 3999 plus the
    // mark, exactly the limit of 4000.
    return text::characterPrefix(*reply, kMaxBrainAnswerCharacters - 1) + "…";
}

} // namespace kiv::onboarding
