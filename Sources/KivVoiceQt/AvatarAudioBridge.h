#pragma once

#include "KivVoice/AudioEngine.h"
#include "KivVoice/AvatarLevels.h"

#include <QObject>
#include <QVariantList>

#include <vector>

namespace kiv::voice {

// The animated avatar's audio source: the engine's microphone (or remote
// talker) and speech-output readings folded into one set of levels, and the
// microphone's spectrum gated at its noise floor. The values are plain, not
// announced: an avatar reads them whenever it draws. It fills the engine's
// three avatar slots when made, replacing whatever held them, and empties
// them when it goes.
class AvatarAudioBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(float level READ level)
    Q_PROPERTY(float bass READ bass)
    Q_PROPERTY(float mid READ mid)
    Q_PROPERTY(float high READ high)
    Q_PROPERTY(float presence READ presence)
    Q_PROPERTY(QVariantList bins READ binList)

public:
    explicit AvatarAudioBridge(AudioEngine& engine, QObject* parent = nullptr);
    ~AvatarAudioBridge() override;

    float level() const { return m_levels.reading().level; }
    float bass() const { return m_levels.reading().bass; }
    float mid() const { return m_levels.reading().mid; }
    float high() const { return m_levels.reading().high; }
    float presence() const { return m_levels.reading().presence; }
    const std::vector<float>& bins() const { return m_levels.bins(); }

    // The avatar's visibility count is kept by the level monitor, not here.
    Q_INVOKABLE void addVisibleView() { }
    Q_INVOKABLE void removeVisibleView() { }

private:
    QVariantList binList() const;

    AudioEngine& m_engine;
    AvatarLevels m_levels;
};

} // namespace kiv::voice
