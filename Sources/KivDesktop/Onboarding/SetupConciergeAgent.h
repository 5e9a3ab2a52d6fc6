#pragma once

#include "KivBase/Error.h"
#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivOnboarding/SetupConcierge.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::onboarding {

// The first-run setup of a local model in one call: it looks at the
// machine, gets the local Ollama server going, picks the model that fits
// the memory, pulls it and makes it the active local model; on an Intel
// Mac the setup model itself becomes the local model and the foreground
// personas are pinned to it. Its calls block their thread; `onChange`
// hears each change of the state.
class SetupConciergeAgent {
public:
    static constexpr std::string_view kSentinelModel = SetupBrain::modelID;
    static constexpr std::string_view kInstallingStage = "Installing Ollama";
    static constexpr std::string_view kPullingStage = "Pulling model";
    static constexpr std::string_view kWelcomePrompt
        = "The user just opened Kiv for the first time. The setup concierge is starting an Ollama install and a daily-driver model pull in the "
          "background. Greet them warmly in 1-2 sentences. Mention that they can ask you anything while the install runs.";
    static constexpr std::string_view kIntelLine
        = "[Concierge] Intel detected — skipping Ollama chain; pinning bundled SetupBrain as active local model";

    enum class Stage { idle, checkingSystem, installingOllama, pullingModel, activatingModel, complete, failed };
    struct State {
        Stage stage { Stage::idle };
        // The model of a pull or an activation.
        std::string model {};
        // The step's text while installing or pulling, the failed step's
        // name ("Installing Ollama", "Pulling model") once failed.
        std::string detail {};
        std::optional<double> percent {};
        // The installer's text of a failure.
        std::string message {};
    };

    struct SystemCheck {
        bool ollamaAlreadyRunning { false };
        bool hasAnyModel { false };
        std::vector<std::string> installedModels {};
        int ramGB { 0 };
        int availableDiskGB { 0 };
        bool isAppleSilicon { true };
        // For display, as the disk space is.
        std::string architecture {};
    };

    // What the agent asks of the running brain.
    struct BrainPort {
        std::function<void(const std::string& model)> setActiveLocalModel;
        std::function<Expected<std::vector<std::string>>(const std::string& model)> pinForegroundPersonas;
    };

    struct Options {
        OllamaInstaller& installer;
        const OllamaEndpoints& endpoints;
        const MachineInfo& machine;
        // KIV_OVERRIDE_ARCH's answer when absent.
        std::function<bool()> isAppleSilicon {};
        // The running brain, or nothing while none runs.
        std::function<std::optional<BrainPort>()> brain {};
        // Stores the chosen model under "kiv.local.preferred-model".
        std::function<void(const std::string& model)> storePreferredModel {};
        // The desktop's mirror of the local model in use.
        std::function<void(const std::string& model)> mirrorLocalModel {};
        // The setup model that greets the user and answers questions, when there is one.
        const SetupBrain* setupBrain { nullptr };
        std::function<void()> onChange {};
    };

    explicit SetupConciergeAgent(Options options);

    void runFullSetup(const std::optional<std::string>& preferredModel);
    SystemCheck checkSystem();
    void setActive(const std::string& model);
    // Pins the foreground agents to the model through the brain's agent
    // registry, which chooses it as every agent road does; with no brain
    // running yet, the pin waits for `brainArrived`.
    void pinForegroundPersonas(const std::string& model);
    // Makes a pin that waited for the brain; the host calls it when a brain runs.
    void brainArrived();
    // Maps the installer's latest phases onto the agent's state; the
    // installer's change callback calls it.
    void absorbInstaller();

    // The setup model's greeting, kept once it has one.
    void generateWelcomeMessage();
    // The setup model's answer, or nothing when it is not there or silent.
    std::optional<std::string> askBundledBrain(std::string_view question) const;
    bool hasBundledBrain() const { return m_options.setupBrain && m_options.setupBrain->isAvailable(); }
    // The one liveness check of the local server, as the brain asks it.
    bool ollamaAnswers() const { return m_options.endpoints.isRunning(); }
    bool ollamaInstallable() const { return m_options.installer.canInstall(); }

    State state() const;
    std::optional<std::string> welcomeMessage() const;
    bool welcomeInFlight() const;
    std::string chosenModelID() const;
    std::optional<SystemCheck> lastCheck() const;

private:
    void setState(State state);
    void pinThrough(const BrainPort& brain, const std::string& model);

    Options m_options;
    mutable std::mutex m_mutex;
    State m_state;
    std::string m_chosenModelID;
    std::optional<SystemCheck> m_lastCheck;
    std::optional<std::string> m_welcomeMessage;
    bool m_welcomeInFlight { false };
    std::optional<std::string> m_pendingPin;
};

} // namespace kiv::onboarding
