#pragma once

#include "KivVoice/AudioEngine.h"

#include <QObject>
#include <QVariantList>

namespace kiv::voice {

// The animated avatar's audio source: the engine's microphone (or remote
// talker) and output readings and the microphone spectrum, as properties a
// view binds to. It fills the engine's three avatar slots when made.
class AvatarAudioBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(float micLevel READ micLevel NOTIFY micChanged)
    Q_PROPERTY(QVariantList micBands READ micBands NOTIFY micChanged)
    Q_PROPERTY(float outputLevel READ outputLevel NOTIFY outputChanged)
    Q_PROPERTY(QVariantList outputBands READ outputBands NOTIFY outputChanged)
    Q_PROPERTY(QVariantList bins READ bins NOTIFY binsChanged)

public:
    explicit AvatarAudioBridge(AudioEngine& engine, QObject* parent = nullptr);
    ~AvatarAudioBridge() override;

    float micLevel() const { return m_micLevel; }
    QVariantList micBands() const { return m_micBands; }
    float outputLevel() const { return m_outputLevel; }
    QVariantList outputBands() const { return m_outputBands; }
    QVariantList bins() const { return m_bins; }

Q_SIGNALS:
    void micChanged();
    void outputChanged();
    void binsChanged();

private:
    AudioEngine& m_engine;
    float m_micLevel { 0 };
    QVariantList m_micBands { 0.0f, 0.0f, 0.0f, 0.0f };
    float m_outputLevel { 0 };
    QVariantList m_outputBands { 0.0f, 0.0f, 0.0f, 0.0f };
    QVariantList m_bins;
};

} // namespace kiv::voice
