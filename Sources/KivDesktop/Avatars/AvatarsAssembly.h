#pragma once

#include "KivAvatars/AvatarOptions.h"
#include "KivAvatars/SystemMotionSetting.h"

#include <memory>

namespace kiv::voice {
class AvatarAudioBridge;
}

namespace kiv::desktop {

// The agents' animated faces: it installs the voice bridge as the level every
// orb reads, the clock and motion setting the orbs draw by, and the animated
// renderers into the theme's registry, so an active orb animates and the
// thumbnails come from the renderers' own frames. Made before the main window;
// going, it puts silence and the defaults back.
class AvatarsAssembly {
public:
    AvatarsAssembly(voice::AvatarAudioBridge& bridge, AvatarOptions options);
    ~AvatarsAssembly();
    AvatarsAssembly(const AvatarsAssembly&) = delete;
    AvatarsAssembly& operator=(const AvatarsAssembly&) = delete;

private:
    void installRenderers();

    std::shared_ptr<SystemMotionSetting> m_motion;
    bool m_webOrbs;
};

} // namespace kiv::desktop
