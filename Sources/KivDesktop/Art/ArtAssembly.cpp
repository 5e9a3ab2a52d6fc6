#include "KivDesktop/Art/ArtAssembly.h"

#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivDesktop/Art/OnDemandArtRenderer.h"
#include "KivDesktop/Onboarding/MediaPermission.h"

namespace kiv::desktop {

namespace {

MediaPermission& permissionOf(DesktopCore& core, std::unique_ptr<MediaPermission>& own)
{
    if (core.options.mediaPermission)
        return *core.options.mediaPermission;
    own = std::make_unique<SoundInputPermission>(core.mainQueue);
    return *own;
}

} // namespace

ArtAssembly::ArtAssembly(DesktopCore& core)
    : m_microphone(core.settings, permissionOf(core, m_ownPermission), {})
    , m_renderer(std::make_shared<OnDemandArtRenderer>(canvas::views::webViewModule(KIV_ART_WEB_LIBRARY),
          art::WebArtSetup { .mainQueue = core.mainQueue,
              .resourceRoot = core.options.artScriptsFolder,
              .microphoneStatus = [this] { return m_microphone.currentStatus(); } }))
{
    core.brainOptions.artRenderer = m_renderer;
}

ArtAssembly::~ArtAssembly() = default;

} // namespace kiv::desktop
