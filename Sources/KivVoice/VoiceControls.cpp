/*
 * Maps button presses and start-up to calls on the voice engine, and its state to flags for the
 * views. The toggles write their mute flag first and move the state afterwards, and only out of
 * the state that the mute ends.
 */
#include "KivVoice/VoiceControls.h"

#include "KivVoice/AudioEngine.h"
#include "KivVoice/TTSManager.h"

namespace kiv::voice {

VoiceActivityFlags activityFlags(VoiceState state)
{
    return { .isListening = state == VoiceState::listening,
        .isSpeaking = state == VoiceState::speaking,
        .isThinking = state == VoiceState::thinking };
}

namespace controls {

void bootMuted(VoiceEngine& engine)
{
    engine.setMicMuted(true);
    engine.setMuted(true);
    engine.setAutoListen(false);
}

Expected<void> toggleListening(VoiceEngine& engine)
{
    if (engine.isMicMuted()) {
        // Checked before anything changes, so a refusal leaves the mute and automatic listening as
        // they were.
        KIV_TRY(engine.audio().micCanHear());
        engine.setMicMuted(false);
        engine.setAutoListen(true);
        if (!engine.isActive())
            engine.activate(engine.activeAgentID());
        engine.transition(VoiceState::listening, "user unmuted mic");
        return {};
    }
    // The mute comes before the move to idle, because going idle re-arms listening unless the
    // microphone is already muted.
    engine.setMicMuted(true);
    if (engine.state() == VoiceState::listening)
        engine.transition(VoiceState::idle, "user muted mic");
    return {};
}

Expected<void> toggleMicMute(VoiceEngine& engine)
{
    if (engine.isMicMuted())
        KIV_TRY(engine.audio().micCanHear());
    engine.setMicMuted(!engine.isMicMuted());
    return {};
}

void toggleSpeaking(VoiceEngine& engine)
{
    if (engine.isMuted()) {
        engine.setMuted(false);
        return;
    }
    engine.setMuted(true);
    // Called in every state, since queued speech need not coincide with the speaking state.
    engine.tts().stop();
    if (engine.state() == VoiceState::speaking)
        engine.transition(VoiceState::idle, "user muted speaker");
}

} // namespace controls

} // namespace kiv::voice
