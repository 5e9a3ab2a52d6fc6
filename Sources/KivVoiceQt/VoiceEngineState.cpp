/*
 * Turns the engine's single observer callback into one Qt signal per field. The signals carry no
 * value: a receiver reads it back through the getters, which ask the engine directly, so nothing
 * is cached here.
 */
#include "KivVoiceQt/VoiceEngineState.h"

namespace kiv::voice {

VoiceEngineState::VoiceEngineState(VoiceEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    m_engine.setObserver([this](VoiceEngine::Field field) { announce(field); });
}

VoiceEngineState::~VoiceEngineState()
{
    // The observer captures `this`, so it has to go before the object does; the engine must still
    // be alive at this point.
    m_engine.setObserver({});
}

void VoiceEngineState::announce(VoiceEngine::Field field)
{
    // Without a default case, compilers that check enum switches can report a newly added field.
    switch (field) {
    case VoiceEngine::Field::state:
        Q_EMIT stateChanged();
        return;
    case VoiceEngine::Field::isActive:
        Q_EMIT isActiveChanged();
        return;
    case VoiceEngine::Field::isMuted:
        Q_EMIT isMutedChanged();
        return;
    case VoiceEngine::Field::isMicMuted:
        Q_EMIT isMicMutedChanged();
        return;
    case VoiceEngine::Field::autoListen:
        Q_EMIT autoListenChanged();
        return;
    case VoiceEngine::Field::activeAgentID:
        Q_EMIT activeAgentIDChanged();
        return;
    case VoiceEngine::Field::lastUserTranscript:
        Q_EMIT lastUserTranscriptChanged();
        return;
    case VoiceEngine::Field::lastAssistantResponse:
        Q_EMIT lastAssistantResponseChanged();
        return;
    case VoiceEngine::Field::voiceChatTrigger:
        Q_EMIT voiceChatTriggerChanged();
        return;
    }
}

} // namespace kiv::voice

#include "moc_VoiceEngineState.cpp"
