#pragma once

#include "KivVoice/TTSManager.h"

#include <QObject>

namespace kiv::voice {

// The speech output's speaking state for views: `isSpeaking` follows the
// manager and announces every change. One per manager; it takes the
// manager's change callback while it lives.
class SpeechOutputModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY isSpeakingChanged)

public:
    explicit SpeechOutputModel(TTSManager& manager, QObject* parent = nullptr);
    ~SpeechOutputModel() override;

    bool isSpeaking() const { return m_manager.isSpeaking(); }

    Q_INVOKABLE void stop() { m_manager.stop(); }

Q_SIGNALS:
    void isSpeakingChanged();

private:
    TTSManager& m_manager;
};

} // namespace kiv::voice
