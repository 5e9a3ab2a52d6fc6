#include "KivDesktop/Onboarding/MediaPermission.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace kiv::desktop {

// Read on the main thread, where Qt keeps its device list.
void SoundInputPermission::requestAudioAccess(std::function<void(bool granted)> answer)
{
    m_mainQueue.post([answer = std::move(answer)] { answer(!QMediaDevices::audioInputs().isEmpty()); });
}

bool SoundInputPermission::soundServerAnswers() const
{
    return !QMediaDevices::audioOutputs().isEmpty() || !QMediaDevices::audioInputs().isEmpty();
}

} // namespace kiv::desktop
