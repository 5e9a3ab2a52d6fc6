#pragma once

#include "KivDesktop/Art/MicrophoneConsent.h"
#include "KivDesktop/Core/DesktopCore.h"

#include <memory>

namespace kiv::desktop {

class OnDemandArtRenderer;

// The art renderers in the desktop: the port the brain's art tools render
// through, whose web-view renderer is opened on the first render, and the
// user's microphone decision that live scenes follow.
class ArtAssembly {
public:
    explicit ArtAssembly(DesktopCore& core);
    ~ArtAssembly();
    ArtAssembly(const ArtAssembly&) = delete;
    ArtAssembly& operator=(const ArtAssembly&) = delete;

    OnDemandArtRenderer& renderer() { return *m_renderer; }
    MicrophoneConsent& microphone() { return m_microphone; }

private:
    std::unique_ptr<MediaPermission> m_ownPermission;
    MicrophoneConsent m_microphone;
    std::shared_ptr<OnDemandArtRenderer> m_renderer;
};

} // namespace kiv::desktop
