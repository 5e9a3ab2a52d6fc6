#include "KivVoiceQt/AvatarAudioBridge.h"

namespace kiv::voice {

AvatarAudioBridge::AvatarAudioBridge(AudioEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    engine.setAvatarCallbacks(
        [this](float level, float bass, float mid, float high, float presence) {
            m_micLevel = level;
            m_micBands = { bass, mid, high, presence };
            Q_EMIT micChanged();
        },
        [this](float level, float bass, float mid, float high, float presence) {
            m_outputLevel = level;
            m_outputBands = { bass, mid, high, presence };
            Q_EMIT outputChanged();
        },
        [this](const MicFFTAnalyzer::Bins& bins) {
            m_bins.clear();
            for (float bin : bins)
                m_bins.append(bin);
            Q_EMIT binsChanged();
        });
}

AvatarAudioBridge::~AvatarAudioBridge()
{
    m_engine.setAvatarCallbacks({}, {}, {});
}

} // namespace kiv::voice

#include "moc_AvatarAudioBridge.cpp"
