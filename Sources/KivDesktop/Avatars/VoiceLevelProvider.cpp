/*
 * Passes each call on to the voice bridge, which it does not own, and checks before each one that
 * the bridge still exists.
 */
#include "KivAvatars/VoiceLevelProvider.h"

namespace kiv::desktop {

// The QPointer clears itself when the bridge is destroyed, which is what turns the readings into
// zeros and an empty list of bins.
VoiceLevelProvider::VoiceLevelProvider(voice::AvatarAudioBridge& bridge)
    : m_bridge(&bridge)
{
}

float VoiceLevelProvider::level() const
{
    return m_bridge ? m_bridge->level() : 0.0f;
}

float VoiceLevelProvider::bass() const
{
    return m_bridge ? m_bridge->bass() : 0.0f;
}

float VoiceLevelProvider::mid() const
{
    return m_bridge ? m_bridge->mid() : 0.0f;
}

float VoiceLevelProvider::high() const
{
    return m_bridge ? m_bridge->high() : 0.0f;
}

float VoiceLevelProvider::presence() const
{
    return m_bridge ? m_bridge->presence() : 0.0f;
}

std::vector<float> VoiceLevelProvider::bins() const
{
    return m_bridge ? m_bridge->bins() : std::vector<float> {};
}

void VoiceLevelProvider::addVisibleView()
{
    if (m_bridge)
        m_bridge->addVisibleView();
}

void VoiceLevelProvider::removeVisibleView()
{
    if (m_bridge)
        m_bridge->removeVisibleView();
}

} // namespace kiv::desktop
