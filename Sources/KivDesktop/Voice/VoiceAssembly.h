#pragma once

#include "KivDesktop/Core/DesktopCore.h"

#include <QObject>

#include <memory>

namespace kiv::voice {
class AudioBackend;
class AudioEngine;
class AudioLevelMonitor;
class AvatarAudioBridge;
class ElevenLabsSpeech;
class ElevenLabsVoicesService;
class MprisRemoteCommands;
class PiperTTSEngine;
class SpeechBackend;
class SpeechOutputModel;
class SpeechRecognizer;
class TTSManager;
class VoiceEngine;
class VoiceEngineAdapter;
class VoiceEngineState;
}

namespace kiv::desktop {

class FFmpegWindowCapturer;
class RecordingState;
class ServiceHosts;
class VoiceStatusPillModel;

// What voice offers the other assemblies.
struct VoiceParts {
    voice::AudioEngine& audio;
    voice::TTSManager& speechOutput;
    voice::VoiceEngine& engine;
    voice::VoiceEngineState& state;
    // What the views watch and toggle the voice through.
    voice::VoiceEngineAdapter& adapter;
    VoiceStatusPillModel& pill;
    RecordingState& recording;
};

// Voice: the offline and cloud voices, the one audio engine over the sound
// devices with its meter and the avatar's audio source, the speech output
// (which the brain's "voice" tools speak with), and the voice conversation
// (recognizer, engine, media keys) shown on the voice pill. Made before the
// brain: it brings the brain its voices and its tools.
class VoiceAssembly : public QObject {
    Q_OBJECT

public:
    explicit VoiceAssembly(DesktopCore& core);
    ~VoiceAssembly() override;

    // The voice follows the active agent of `hosts` once the first window boots.
    void followAgents(ServiceHosts& hosts);

    VoiceParts parts();
    voice::AudioLevelMonitor& levelMonitor() { return *m_levelMonitor; }
    voice::AvatarAudioBridge& avatarAudio() { return *m_avatarAudio; }
    voice::PiperTTSEngine& piperEngine() { return *m_piperEngine; }
    voice::SpeechOutputModel& speechOutputModel() { return *m_speechOutputModel; }
    voice::ElevenLabsVoicesService& catalogue() { return *m_catalogue; }
    voice::SpeechRecognizer& recognizer() { return *m_recognizer; }
    voice::VoiceEngineState& state() { return *m_state; }

private:
    void makeVoices();
    void makeAudio();
    void makeConversation();
    void showOnPill();
    void makeRecorder();
    void arm();
    void followApplicationState(Qt::ApplicationState state);

    DesktopCore& m_core;
    ServiceHosts* m_hosts { nullptr };
    std::shared_ptr<voice::PiperTTSEngine> m_piperEngine;
    std::unique_ptr<voice::ElevenLabsVoicesService> m_catalogue;
    std::shared_ptr<voice::ElevenLabsSpeech> m_cloudSpeech;
    std::unique_ptr<voice::AudioBackend> m_ownAudioBackend;
    std::unique_ptr<voice::AudioEngine> m_audio;
    std::unique_ptr<voice::TTSManager> m_speechOutput;
    std::unique_ptr<voice::SpeechOutputModel> m_speechOutputModel;
    std::unique_ptr<voice::AvatarAudioBridge> m_avatarAudio;
    std::unique_ptr<voice::AudioLevelMonitor> m_levelMonitor;
    std::unique_ptr<voice::SpeechBackend> m_ownSpeechBackend;
    std::unique_ptr<voice::SpeechRecognizer> m_recognizer;
    std::unique_ptr<voice::MprisRemoteCommands> m_remoteCommands;
    std::unique_ptr<voice::VoiceEngine> m_engine;
    std::unique_ptr<voice::VoiceEngineState> m_state;
    std::unique_ptr<voice::VoiceEngineAdapter> m_adapter;
    std::unique_ptr<VoiceStatusPillModel> m_pill;
    std::unique_ptr<FFmpegWindowCapturer> m_capturer;
    std::unique_ptr<RecordingState> m_recording;
    bool m_applicationActive { false };
};

} // namespace kiv::desktop
