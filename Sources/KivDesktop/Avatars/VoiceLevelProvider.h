#pragma once

#include "KivTheme/AudioLevelProviding.h"
#include "KivVoiceQt/AvatarAudioBridge.h"

#include <QPointer>

namespace kiv::desktop {

// The voice bridge's levels as every orb reads them. A bridge that is gone
// reads as silence.
class VoiceLevelProvider final : public theme::AudioLevelProviding {
public:
    explicit VoiceLevelProvider(voice::AvatarAudioBridge& bridge);

    float level() const override;
    float bass() const override;
    float mid() const override;
    float high() const override;
    float presence() const override;
    std::vector<float> bins() const override;
    void addVisibleView() override;
    void removeVisibleView() override;

private:
    QPointer<voice::AvatarAudioBridge> m_bridge;
};

} // namespace kiv::desktop
