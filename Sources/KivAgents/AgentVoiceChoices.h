#pragma once

#include "KivAgents/AgentConfig.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::agents {

// One choice of a voice picker: the stored id and the text shown.
struct VoiceOption {
    std::string id;
    std::string label;

    bool operator==(const VoiceOption&) const = default;
};

struct VoiceEngineOption {
    std::string_view id;
    std::string_view label;
};

// The speech engines an agent can speak with, in picker order.
inline constexpr std::array<VoiceEngineOption, 3> voiceEngineOptions { {
    { "kiv", "KIV (Piper, on-device)" },
    { "elevenlabs", "ElevenLabs (cloud)" },
    { "system", "System (espeak-ng)" },
} };

// The app-wide Piper voice, shared by every agent and the voice settings.
inline constexpr std::string_view kPiperVoiceKey = "ai.qavo.kiv.voice.piperVoiceID";
inline constexpr std::string_view kVoiceGlobalChanged = "kiv.voice.globalChanged";
inline constexpr std::string_view kModelFileSuffix = "_piper.onnx";

// The Piper voices installed in `voicesDirectory` (`<name>_piper.onnx`),
// in plain byte order; the bundled "yarrick" alone when there are none or
// the folder cannot be read.
std::vector<VoiceOption> piperVoiceOptions(const std::string& voicesDirectory);

// What the Piper picker shows: the app-wide voice once one was chosen,
// else the agent's own, else the agent's id.
std::string piperVoiceSelection(const std::optional<std::string>& appWide, const AgentConfig& agent);

// A voice the system synthesiser offers.
struct SystemVoice {
    std::string identifier;
    std::string name;
    std::string language;

    bool operator==(const SystemVoice&) const = default;
};

// English voices (language starting "en") first, each group by name.
std::vector<SystemVoice> orderedSystemVoices(std::vector<SystemVoice> voices);

} // namespace kiv::agents
