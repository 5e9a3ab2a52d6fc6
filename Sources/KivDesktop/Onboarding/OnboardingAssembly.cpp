#include "KivDesktop/Onboarding/OnboardingAssembly.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivDesktop/Onboarding/SetupBrainDownloadModel.h"
#include "KivMemory/Vector/SetupBrainEmbeddingBridge.h"

namespace kiv::desktop {

namespace {

std::string setupModelFolder(const DesktopCore& core)
{
    return core.layout.kivHome + "/setup-brain";
}

} // namespace

OnboardingAssembly::OnboardingAssembly(DesktopCore& core)
    : m_core(core)
    , m_runtime(core.options.setupBrainBinDirectory.value_or(onboarding::SetupModelRuntime::installedBinDirectory()))
    , m_brain({ .modelDirectory = setupModelFolder(core), .runtime = &m_runtime },
          core.options.setupModelManifest.value_or(onboarding::SetupModelManifest::published()))
    , m_embeddingServer({ .brain = m_brain, .http = core.http, .scheduler = core.scheduler, .mainQueue = core.mainQueue, .port = core.options.setupEmbeddingPort })
    , m_download(std::make_unique<SetupBrainDownloadModel>(SetupBrainDownloadModel::Dependencies {
          .brain = m_brain, .http = core.http, .caFile = core.options.setupModelCAFile, .mainQueue = core.mainQueue }))
{
    wireBrainAndMemory();
}

// The brain and the memory may call in until they are stopped, which
// happens before this assembly goes; the slots are emptied all the same.
OnboardingAssembly::~OnboardingAssembly()
{
    m_core.desktopMode.updateSlots([](brain::DesktopModeSlots& slots) { slots.setupBrainResponder = {}; });
    if (auto* bridge = m_core.shared->setupEmbeddingBridge.get()) {
        bridge->setEmbedResponder({});
        bridge->setIsActiveLocalModel({});
    }
    m_embeddingServer.shutdown();
}

void OnboardingAssembly::wireBrainAndMemory()
{
    m_core.desktopMode.updateSlots([brain = &m_brain](brain::DesktopModeSlots& slots) {
        slots.setupBrainResponder = [brain](const std::string& prompt, std::optional<std::string> system) {
            bool hasSystem = system && !system->empty();
            return brain->respond(prompt, hasSystem ? *system : onboarding::SetupBrain::defaultSystemPrompt);
        };
    });
    auto* bridge = m_core.shared->setupEmbeddingBridge.get();
    if (!bridge)
        return;
    bridge->setEmbedResponder([server = &m_embeddingServer](std::string_view text) { return server->embed(text); });
    bridge->setIsActiveLocalModel(
        [mode = &m_core.desktopMode] { return mode->currentLocalModel() == brain::DesktopModeBridge::setupBrainModelID; });
}

} // namespace kiv::desktop
