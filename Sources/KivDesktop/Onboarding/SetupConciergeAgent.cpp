/*
 * Leads the first-run setup from a system check through installing Ollama and pulling a model to
 * making that model active, and also produces the welcome text from the bundled model.
 * runFullSetup() drives the stages in order, while absorbInstaller() translates the installer's
 * phases into the State the screens show. The state and results sit behind m_mutex, and onChange
 * is called after the lock is released, so a listener can read them back. A pin for the foreground
 * personas waits in m_pendingPin when no brain is there to take it.
 */
#include "KivOnboarding/SetupConciergeAgent.h"

#include "KivBase/KIVLog.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>

namespace kiv::onboarding {

using InstallPhase = OllamaInstaller::Phase;
using PullPhase = OllamaInstaller::PullPhase;

SetupConciergeAgent::SetupConciergeAgent(Options options)
    : m_options(std::move(options))
{
}

// Answers with a copy taken under the lock, as the getters below do, so a later change doesn't
// alter what the caller holds.
SetupConciergeAgent::State SetupConciergeAgent::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::string SetupConciergeAgent::chosenModelID() const
{
    std::lock_guard lock(m_mutex);
    return m_chosenModelID;
}

std::optional<SetupConciergeAgent::SystemCheck> SetupConciergeAgent::lastCheck() const
{
    std::lock_guard lock(m_mutex);
    return m_lastCheck;
}

std::optional<std::string> SetupConciergeAgent::welcomeMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_welcomeMessage;
}

bool SetupConciergeAgent::welcomeInFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_welcomeInFlight;
}

std::optional<std::string> SetupConciergeAgent::askBundledBrain(std::string_view question) const
{
    if (!hasBundledBrain())
        return std::nullopt;
    return m_options.setupBrain->respond(question, SetupBrain::defaultSystemPrompt);
}

// Blocks while the model runs, up to the reply limit. The lock isn't held meanwhile, so the
// getters still answer. onChange comes twice: when the in-flight flag rises, and when it falls
// with or without a reply.
void SetupConciergeAgent::generateWelcomeMessage()
{
    if (!hasBundledBrain())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_welcomeInFlight = true;
    }
    if (m_options.onChange)
        m_options.onChange();
    auto reply = m_options.setupBrain->respond(kWelcomePrompt, SetupBrain::defaultSystemPrompt);
    {
        std::lock_guard lock(m_mutex);
        // An absent or empty reply leaves an earlier welcome message as it was.
        if (reply && !reply->empty())
            m_welcomeMessage = std::move(reply);
        m_welcomeInFlight = false;
    }
    if (m_options.onChange)
        m_options.onChange();
}

void SetupConciergeAgent::setState(State state)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = std::move(state);
    }
    if (m_options.onChange)
        m_options.onChange();
}

// Only the installing and pulling stages take anything from the installer, so a late phase can't
// overwrite a complete or failed state. The stage must therefore be set before this is called. A
// failure keeps the name of its stage in detail and the installer's text in message.
void SetupConciergeAgent::absorbInstaller()
{
    auto install = m_options.installer.phase();
    auto pull = m_options.installer.modelPhase();
    auto current = state();
    if (current.stage == Stage::installingOllama) {
        switch (install.phase) {
        // Nothing to show yet; the stage set by runFullSetup() stays.
        case InstallPhase::checking:
            break;
        case InstallPhase::downloading:
            return setState({ .stage = Stage::installingOllama, .detail = "Downloading Ollama…", .percent = install.progress });
        case InstallPhase::unzipping:
            return setState({ .stage = Stage::installingOllama, .detail = "Unpacking…" });
        case InstallPhase::launching:
            return setState({ .stage = Stage::installingOllama, .detail = "Starting Ollama…" });
        case InstallPhase::waitingForDaemon:
            return setState({ .stage = Stage::installingOllama, .detail = "Waiting for the daemon to come up…" });
        case InstallPhase::alreadyInstalled:
        case InstallPhase::ready:
            if (current.stage == Stage::installingOllama)
                return setState({ .stage = Stage::installingOllama, .detail = "Ollama ready.", .percent = 1.0 });
            break;
        case InstallPhase::failed:
            return setState({ .stage = Stage::failed, .detail = std::string(kInstallingStage), .message = install.failure });
        }
    }
    // While Ollama is being installed, the pull's phase is ignored.
    if (current.stage != Stage::pullingModel)
        return;
    switch (pull.phase) {
    case PullPhase::idle:
        return;
    case PullPhase::pulling:
        return setState({ .stage = Stage::pullingModel, .model = pull.model, .detail = pullDetail(pull.status, pull.percent), .percent = pull.percent });
    case PullPhase::complete:
        return setState({ .stage = Stage::pullingModel, .model = pull.model, .detail = "Done.", .percent = 1.0 });
    case PullPhase::failed:
        return setState({ .stage = Stage::failed, .detail = std::string(kPullingStage), .message = pull.failure });
    }
}

SetupConciergeAgent::SystemCheck SetupConciergeAgent::checkSystem()
{
    setState({ .stage = Stage::checkingSystem });
    // Comes before installedModels() is read below, so the check works on a renewed list.
    m_options.installer.refreshInstalledModels();
    SystemCheck check;
    check.ollamaAlreadyRunning = m_options.endpoints.isRunning();
    check.ramGB = m_options.machine.ramGB();
    check.availableDiskGB = m_options.machine.availableDiskGB();
    check.architecture = m_options.machine.architecture();
    // A function given in the options takes precedence over the KIV_OVERRIDE_ARCH lookup.
    check.isAppleSilicon = m_options.isAppleSilicon ? m_options.isAppleSilicon() : isAppleSilicon();
    check.installedModels = m_options.installer.installedModels();
    check.hasAnyModel = !check.installedModels.empty();
    return check;
}

// Runs the stages one after another on the calling thread and returns early when one fails,
// leaving the failed state as the last one. Steps already satisfied are skipped: a running Ollama
// isn't installed again, and a model that is present isn't pulled.
void SetupConciergeAgent::runFullSetup(const std::optional<std::string>& preferredModel)
{
    auto check = checkSystem();
    {
        std::lock_guard lock(m_mutex);
        m_lastCheck = check;
    }
    // This road uses the bundled setup model: nothing is installed or pulled, and preferredModel
    // isn't consulted.
    if (!check.isAppleSilicon) {
        base::KIVLog::info(kIntelLine, "");
        std::string sentinel(kSentinelModel);
        {
            std::lock_guard lock(m_mutex);
            m_chosenModelID = sentinel;
        }
        setActive(sentinel);
        setState({ .stage = Stage::complete });
        return;
    }
    // A preferred model wins over the memory rule; without one, 16 GiB gives "qwen2.5:14b".
    auto model = preferredModel.value_or(recommendedModel(check.ramGB, true));
    {
        std::lock_guard lock(m_mutex);
        m_chosenModelID = model;
    }
    if (!check.ollamaAlreadyRunning) {
        setState({ .stage = Stage::installingOllama });
        m_options.installer.ensureInstalled();
        absorbInstaller();
        // Without this return, a pull would be tried against an Ollama that never came up.
        if (state().stage == Stage::failed || m_options.installer.phase().phase != InstallPhase::ready)
            return;
    }
    if (!m_options.installer.isModelInstalled(model)) {
        // Shows "Fetching 0%" until the installer reports, and sets the stage absorbInstaller()
        // needs to accept the pull's result.
        setState({ .stage = Stage::pullingModel, .model = model, .detail = pullDetail("", 0), .percent = 0.0 });
        m_options.installer.pullModel(model);
        absorbInstaller();
        if (state().stage == Stage::failed)
            return;
    }
    setActive(model);
    setState({ .stage = Stage::complete });
}

// The choice is stored first, so it is kept even when no brain runs yet. The sentinel model is
// mirrored and pinned to the foreground personas; other models are handed to the brain as its
// active local model, if there is one.
void SetupConciergeAgent::setActive(const std::string& model)
{
    setState({ .stage = Stage::activatingModel, .model = model });
    if (m_options.storePreferredModel)
        m_options.storePreferredModel(model);
    if (model == kSentinelModel) {
        if (m_options.mirrorLocalModel)
            m_options.mirrorLocalModel(model);
        pinForegroundPersonas(model);
        return;
    }
    if (auto brain = m_options.brain ? m_options.brain() : std::nullopt)
        brain->setActiveLocalModel(model);
}

void SetupConciergeAgent::pinForegroundPersonas(const std::string& model)
{
    if (auto brain = m_options.brain ? m_options.brain() : std::nullopt) {
        pinThrough(*brain, model);
        return;
    }
    std::lock_guard lock(m_mutex);
    // A later pin replaces one still waiting; brainArrived() picks it up.
    m_pendingPin = model;
    base::KIVLog::debug(fmt::format("[Concierge] the foreground agents are pinned to {} once the brain runs", model), "");
}

void SetupConciergeAgent::brainArrived()
{
    std::optional<std::string> pending;
    {
        std::lock_guard lock(m_mutex);
        // Taking and clearing the pin under one lock means that of two calls only one applies it.
        // The brain is called after the lock is released.
        pending = std::exchange(m_pendingPin, std::nullopt);
    }
    if (!pending)
        return;
    if (auto brain = m_options.brain ? m_options.brain() : std::nullopt)
        pinThrough(*brain, *pending);
}

// A refused pin is logged as a warning and goes no further, so setup still reaches its complete
// stage. An empty list of pinned personas writes no line.
void SetupConciergeAgent::pinThrough(const BrainPort& brain, const std::string& model)
{
    auto pinned = brain.pinForegroundPersonas(model);
    if (!pinned) {
        base::KIVLog::warn(fmt::format("[Concierge] foreground agents not pinned to {}: {}", model, pinned.error().message), "");
        return;
    }
    if (!pinned->empty())
        base::KIVLog::info(fmt::format("[Concierge] pinned foreground personas to {}: {}", model, fmt::join(*pinned, ", ")), "");
}

} // namespace kiv::onboarding
