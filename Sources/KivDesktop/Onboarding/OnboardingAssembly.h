#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Onboarding/MediaPermission.h"
#include "KivOnboarding/OllamaEndpoints.h"
#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/SchedulerPause.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivOnboarding/SetupConcierge.h"
#include "KivOnboarding/SetupConciergeAgent.h"
#include "KivOnboarding/SetupEmbeddingServer.h"
#include "KivOnboarding/SetupModelRuntime.h"

#include <functional>
#include <memory>
#include <mutex>

namespace kiv::brain {
class Brain;
}

namespace kiv::desktop {

class SetupBrainDownloadModel;
class BrainHost;
class OnboardingCoordinator;
class SetupConciergeModel;

// The setup model in the program: its replies answer the brain's turns for
// "kiv:setup-brain", its embedding server lends the memory its vectors
// while it is the active local model and goes first at quit, and its
// download is there for the onboarding screens; so is the setup concierge,
// which gets the local Ollama server going, pulls the model that fits and
// makes it the local model, over the brain's configured server address; and
// the first-run onboarding that every main window lays over its shell.
// Made before the shell, whose delegate stops the embedding server; the
// ollama server it started stops at quit.
class OnboardingAssembly {
public:
    explicit OnboardingAssembly(DesktopCore& core);
    ~OnboardingAssembly();
    OnboardingAssembly(const OnboardingAssembly&) = delete;
    OnboardingAssembly& operator=(const OnboardingAssembly&) = delete;

    const onboarding::SetupBrain& setupBrain() const { return m_brain; }
    onboarding::SetupEmbeddingServer& embeddingServer() { return m_embeddingServer; }
    SetupBrainDownloadModel& download() { return *m_download; }
    SetupConciergeModel& concierge() { return *m_concierge; }
    onboarding::SetupConciergeAgent& conciergeAgent() { return *m_agent; }
    onboarding::OllamaInstaller& installer() { return *m_installer; }
    // What another view's own installer is made from: one server address,
    // one supervised ollama and one pause for the whole program.
    const onboarding::OllamaEndpoints& ollamaEndpoints() const { return m_ollama; }
    onboarding::OllamaInstallBackend& ollamaBackend() { return m_ollamaBackend; }
    onboarding::SchedulerPause& pause() { return m_pause; }
    OnboardingCoordinator& coordinator() { return *m_coordinator; }

    // The Claude Code setup the coding-agent step embeds is made by
    // `factory`, once the Settings assembly exists.
    void useCodingToolSetup(QObject* factory);
    // Follows the brain the host runs, once the host exists.
    void followBrain(BrainHost& host);

private:
    const onboarding::MachineInfo& machine() const;
    void wireBrainAndMemory();
    void makeConcierge();
    void makeOnboarding();

    DesktopCore& m_core;
    onboarding::SetupModelRuntime m_runtime;
    onboarding::SetupBrain m_brain;
    onboarding::SetupEmbeddingServer m_embeddingServer;
    std::unique_ptr<SetupBrainDownloadModel> m_download;
    // The host's brain as the concierge's thread may read it; weak, so it
    // never keeps a brain the host let go.
    std::mutex m_brainMutex;
    std::weak_ptr<brain::Brain> m_runningBrain;
    onboarding::OllamaEndpoints m_ollama;
    onboarding::LinuxOllamaInstallBackend m_ollamaBackend;
    onboarding::SchedulerPause m_pause;
    onboarding::LinuxMachineInfo m_machine;
    SoundInputPermission m_soundInputs;
    std::unique_ptr<onboarding::OllamaInstaller> m_installer;
    std::unique_ptr<onboarding::SetupConciergeAgent> m_agent;
    std::unique_ptr<SetupConciergeModel> m_concierge;
    std::unique_ptr<OnboardingCoordinator> m_coordinator;
};

} // namespace kiv::desktop
