#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivOnboarding/SetupEmbeddingServer.h"
#include "KivOnboarding/SetupModelRuntime.h"

#include <memory>

namespace kiv::desktop {

class SetupBrainDownloadModel;

// The setup model in the program: its replies answer the brain's turns for
// "kiv:setup-brain", its embedding server lends the memory its vectors
// while it is the active local model and goes first at quit, and its
// download is there for the onboarding screens. Made before the shell, whose
// delegate stops the embedding server.
class OnboardingAssembly {
public:
    explicit OnboardingAssembly(DesktopCore& core);
    ~OnboardingAssembly();
    OnboardingAssembly(const OnboardingAssembly&) = delete;
    OnboardingAssembly& operator=(const OnboardingAssembly&) = delete;

    const onboarding::SetupBrain& setupBrain() const { return m_brain; }
    onboarding::SetupEmbeddingServer& embeddingServer() { return m_embeddingServer; }
    SetupBrainDownloadModel& download() { return *m_download; }

private:
    void wireBrainAndMemory();

    DesktopCore& m_core;
    onboarding::SetupModelRuntime m_runtime;
    onboarding::SetupBrain m_brain;
    onboarding::SetupEmbeddingServer m_embeddingServer;
    std::unique_ptr<SetupBrainDownloadModel> m_download;
};

} // namespace kiv::desktop
