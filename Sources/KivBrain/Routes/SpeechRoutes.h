#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Routes/PeripheryServices.h"

#include <string>
#include <string_view>

namespace kiv::brain {

inline constexpr std::size_t maxSpokenCharacters = 4000;
// A WAV header with no samples.
inline constexpr std::size_t emptyWAVBytes = 44;
// The most audio one answer carries: about six minutes of the voices' 16-bit
// mono at 22.05 kHz.
inline constexpr std::size_t maxSynthesisedAudioBytes = 16 * 1024 * 1024;
inline constexpr float minSpeechSpeed = 0.7f;
inline constexpr float maxSpeechSpeed = 1.5f;
inline constexpr std::string_view defaultSpeechAgentID = "vello";

// Text from the walkie-talkie with every control character but tab, line
// feed and carriage return removed, then trimmed of white space.
std::string sanitizedWalkieTalkieText(std::string_view text);

// POST /v1/tts: the text spoken in an agent's voice, as a WAV file.
ResponseBytes ttsSynthesisResponse(std::string_view body, const SpeechSlots& speech);

} // namespace kiv::brain
