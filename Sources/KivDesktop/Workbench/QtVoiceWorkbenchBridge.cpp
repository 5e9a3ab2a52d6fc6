/*
 * Connects the voice engine, the speech output and the chat to a workbench::VoiceWorkbenchBridge
 * that knows them only through ports and callbacks. Calls from the bridge go straight through to
 * these objects. Changes in the other direction arrive as Qt signals, are captured as values at
 * once and reach the bridge through later() on a following turn of the event loop. The constructor
 * builds the ports, then the bridge, then connects each signal and queues its starting value.
 */
#include "KivDesktop/Workbench/QtVoiceWorkbenchBridge.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivChat/ChatViewModel.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/VoiceEngineState.h"
#include "KivWorkbench/VoiceWorkbenchBridge.h"

#include <algorithm>

namespace kiv::desktop {

// Forwards to an engine it does not own, which must outlive the port.
class QtVoiceWorkbenchBridge::EnginePort final : public workbench::VoiceTurnEngine {
public:
    explicit EnginePort(voice::VoiceEngine& engine)
        : m_engine(engine)
    {
    }
    voice::VoiceState state() const override { return m_engine.state(); }
    bool isSpeakerMuted() const override { return m_engine.isMuted(); }
    std::string lastUserTranscript() const override { return m_engine.lastUserTranscript(); }
    std::string activeAgentID() const override { return m_engine.activeAgentID(); }
    void transition(voice::VoiceState to, std::string_view reason) override { m_engine.transition(to, reason); }

private:
    voice::VoiceEngine& m_engine;
};

class QtVoiceWorkbenchBridge::SpeechPort final : public workbench::SentenceSpeaker {
public:
    explicit SpeechPort(voice::TTSManager& speech)
        : m_speech(speech)
    {
    }
    void queueSentence(const std::string& sentence) override { m_speech.queueSentence(sentence); }
    void finishQueue() override { m_speech.finishQueue(); }
    // The queue counts as well as the voice, so a pause between two queued sentences is still
    // busy.
    bool isBusy() const override { return m_speech.isSpeaking() || m_speech.isProcessingQueue(); }

private:
    voice::TTSManager& m_speech;
};

namespace {

std::optional<workbench::LastMessage> lastOf(const chat::ChatViewModel& chat)
{
    const auto& messages = chat.messages();
    if (messages.empty())
        return std::nullopt;
    const auto& last = messages.back();
    return workbench::LastMessage { .id = last.id.text(),
        .isAssistant = last.role == chat::ChatMessage::Role::assistant,
        .isStreaming = last.isStreaming };
}

} // namespace

template <typename Deliver>
void QtVoiceWorkbenchBridge::later(Deliver deliver)
{
    // With this object as the receiver, calls still waiting when it is destroyed are dropped, so a
    // delivery never finds m_bridge gone. Queued calls run in the order they were posted.
    QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
}

// The members are built in the order they are declared and destroyed in reverse. The bridge, which
// is given references to both ports, must therefore stay declared after them.
QtVoiceWorkbenchBridge::QtVoiceWorkbenchBridge(Dependencies dependencies)
    : m_chat(std::move(dependencies.chat))
    , m_engine(std::make_unique<EnginePort>(dependencies.engine))
    , m_speech(std::make_unique<SpeechPort>(dependencies.speech))
{
    // Taken from m_chat because dependencies.chat has already been moved from. The callbacks keep
    // the plain pointer, which m_chat keeps valid.
    auto* chat = m_chat.get();
    auto* activeAgent = &dependencies.activeAgent;
    m_bridge = std::make_unique<workbench::VoiceWorkbenchBridge>(workbench::VoiceWorkbenchBridge::Ports {
        .engine = *m_engine,
        .speaker = *m_speech,
        .scheduler = dependencies.scheduler,
        .send = [chat](const std::string& text, const std::string& agentID) {
            chat->send(text, {}, agentID, std::nullopt, std::nullopt, std::string(workbench::VoiceWorkbenchBridge::kSurface));
        },
        .selectedAgent = [activeAgent]() -> std::optional<std::string> {
            // No selected agent is an empty id here and nullopt for the bridge.
            const auto& id = activeAgent->selectedAgentID();
            if (id.empty())
                return std::nullopt;
            return id;
        },
        .message = [chat](std::string_view id) -> std::optional<workbench::ReplyView> {
            const auto& messages = chat->messages();
            // Looked up at the time of the call, from the newest message back, so the bridge gets
            // the text as it then stands, or nullopt once the message is gone.
            auto found = std::find_if(messages.rbegin(), messages.rend(), [id](const chat::ChatMessage& m) { return m.id.text() == id; });
            if (found == messages.rend())
                return std::nullopt;
            return workbench::ReplyView { .isStreaming = found->isStreaming, .content = found->content };
        } });
    dependencies.engine.workbenchMode = true;

    auto& engine = dependencies.engine;
    // The value is read when the signal fires, not when it is delivered: a counter going to 4 and
    // then 5 within one turn gives two calls, with 4 and with 5.
    auto counter = [this, &engine] { later([this, value = engine.voiceChatTrigger()] { m_bridge->transcriptCounterChanged(value); }); };
    connect(&dependencies.engineState, &voice::VoiceEngineState::voiceChatTriggerChanged, this, counter);
    // The signal reports only changes, so the current value is handed over once by hand; the
    // transcript and the streaming flag below are treated alike.
    counter();

    // The last message is taken as it is now, its text when it is handed over.
    auto messages = [this, chat] { later([this, last = lastOf(*chat)] { m_bridge->messagesChanged(last); }); };
    auto* model = chat->messageModel();
    // Streaming text changes a row without adding one, so dataChanged is needed beside the row
    // signals.
    connect(model, &QAbstractItemModel::rowsInserted, this, messages);
    connect(model, &QAbstractItemModel::rowsRemoved, this, messages);
    connect(model, &QAbstractItemModel::dataChanged, this, messages);
    connect(model, &QAbstractItemModel::modelReset, this, messages);
    messages();

    auto streaming = [this, chat] { later([this, value = chat->isStreaming()] { m_bridge->streamingChanged(value); }); };
    connect(chat, &chat::ChatViewModel::isStreamingChanged, this, streaming);
    streaming();
}

// The engine stays in workbench mode: the desktop speaks its replies.
QtVoiceWorkbenchBridge::~QtVoiceWorkbenchBridge() = default;

} // namespace kiv::desktop

#include "moc_QtVoiceWorkbenchBridge.cpp"
