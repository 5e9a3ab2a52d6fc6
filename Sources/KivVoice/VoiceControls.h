#pragma once

#include "KivBase/Error.h"
#include "KivVoice/VoiceEngine.h"

namespace kiv::voice {

// The three activity flags the desktop's views show for an engine state:
// exactly the flag of the state is set, none for idle.
struct VoiceActivityFlags {
    bool isListening { false };
    bool isSpeaking { false };
    bool isThinking { false };
    friend bool operator==(const VoiceActivityFlags&, const VoiceActivityFlags&) = default;
};

VoiceActivityFlags activityFlags(VoiceState state);

// What the desktop's microphone and speaker buttons and its start-up do to
// the voice engine. Main thread only, like the engine.
namespace controls {

// Microphone and speaker muted, no automatic listening; no state changes.
void bootMuted(VoiceEngine& engine);

// Unmuting turns automatic listening on, activates voice chat for the
// engine's own agent when it is off, and starts listening; muting stops
// only a listening turn, so a reply being thought or spoken goes on. With
// nothing to hear from (no microphone, no sound server) the microphone
// stays muted and the answer says why.
Expected<void> toggleListening(VoiceEngine& engine);

// Flips the microphone's mute alone; an unmute with nothing to hear from
// is refused as toggleListening refuses it.
Expected<void> toggleMicMute(VoiceEngine& engine);

// Unmuting only unmutes; muting silences the speech output at once (its
// queue too) and ends a spoken reply.
void toggleSpeaking(VoiceEngine& engine);

} // namespace controls

} // namespace kiv::voice
