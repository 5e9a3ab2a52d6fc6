/*
 * Feeds the engine's microphone, output and spectrum readings into one set of avatar levels, which
 * Qt properties expose.
 */
#include "KivVoiceQt/AvatarAudioBridge.h"

namespace kiv::voice {

AvatarAudioBridge::AvatarAudioBridge(AudioEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    engine.setAvatarCallbacks(
        [this](float level, float bass, float mid, float high, float presence) {
            m_levels.applyMic({ level, bass, mid, high, presence });
        },
        [this](float level, float bass, float mid, float high, float presence) {
            m_levels.applyOutput({ level, bass, mid, high, presence });
        },
        [this](std::span<const float> bins) { m_levels.applyBins(bins); });
}

AvatarAudioBridge::~AvatarAudioBridge()
{
    // The callbacks capture this bridge, so they are removed before its levels go; the engine must
    // outlive the bridge.
    m_engine.setAvatarCallbacks({}, {}, {});
}

QVariantList AvatarAudioBridge::binList() const
{
    QVariantList list;
    for (float bin : m_levels.bins())
        list.append(bin);
    return list;
}

} // namespace kiv::voice

#include "moc_AvatarAudioBridge.cpp"
