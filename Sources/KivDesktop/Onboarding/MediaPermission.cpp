/*
 * Judges sound capture by Qt's device lists: an input present means granted, and any device at all
 * means a sound server answers.
 */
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

void SoundInputPermission::watchDevices(QObject& context, std::function<void()> changed)
{
    // Owned by the context, so the watcher and both connections end with it; inputs and outputs
    // each report through the same callback.
    auto* devices = new QMediaDevices(&context);
    QObject::connect(devices, &QMediaDevices::audioInputsChanged, &context, changed);
    QObject::connect(devices, &QMediaDevices::audioOutputsChanged, &context, changed);
}

} // namespace kiv::desktop
