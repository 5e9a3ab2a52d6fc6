#include "KivAvatars/AvatarsAssembly.h"

#include "KivAvatars/VoiceLevelProvider.h"

#include "KivOrbRenderers/OrbRendererCatalogue.h"
#include "KivTheme/OrbRendererRegistry.h"

namespace kiv::desktop {

AvatarsAssembly::AvatarsAssembly(voice::AvatarAudioBridge& bridge, AvatarOptions options)
    : m_motion(std::make_shared<SystemMotionSetting>())
{
    theme::AvatarAudio::setProvider(std::make_shared<VoiceLevelProvider>(bridge));
    auto reduceMotion = options.reduceMotion;
    if (!reduceMotion)
        reduceMotion = [motion = m_motion] { return motion->reduceMotion(); };
    orbs::OrbEnvironment::install(std::move(options.clock), std::move(reduceMotion));
    installRenderers();
}

AvatarsAssembly::~AvatarsAssembly()
{
    orbs::OrbEnvironment::install({}, {});
    theme::AvatarAudio::setProvider(nullptr);
}

// Each family of renderers puts its own in the registry here.
void AvatarsAssembly::installRenderers()
{
    orbs::installOrbRenderers(theme::OrbRendererRegistry::shared());
}

} // namespace kiv::desktop
