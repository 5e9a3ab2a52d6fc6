#pragma once

#include <QObject>

#include <memory>

namespace kiv {
class Scheduler;
}
namespace kiv::agents {
class ActiveAgentState;
}
namespace kiv::chat {
class ChatViewModel;
}
namespace kiv::voice {
class TTSManager;
class VoiceEngine;
class VoiceEngineState;
}
namespace kiv::workbench {
class VoiceWorkbenchBridge;
}

namespace kiv::desktop {

// The voice workbench bridge over the program's own voice engine, speech
// output and workbench chat: it switches the engine into workbench mode and
// hands the bridge every change of the engine's transcript counter and of
// the chat's transcript and streaming flag on a later turn of the event
// loop, never inside the call that made it. Main thread only.
class QtVoiceWorkbenchBridge : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::shared_ptr<chat::ChatViewModel> chat;
        voice::VoiceEngine& engine;
        voice::VoiceEngineState& engineState;
        voice::TTSManager& speech;
        agents::ActiveAgentState& activeAgent;
        Scheduler& scheduler;
    };

    explicit QtVoiceWorkbenchBridge(Dependencies dependencies);
    ~QtVoiceWorkbenchBridge() override;

private:
    class EnginePort;
    class SpeechPort;

    template <typename Deliver>
    void later(Deliver deliver);

    std::shared_ptr<chat::ChatViewModel> m_chat;
    std::unique_ptr<EnginePort> m_engine;
    std::unique_ptr<SpeechPort> m_speech;
    std::unique_ptr<workbench::VoiceWorkbenchBridge> m_bridge;
};

} // namespace kiv::desktop
