#pragma once

#include "KivBase/Error.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

enum class AgentKind {
    foreground, // talks with the user
    background, // works out of sight
};

inline constexpr std::array<AgentKind, 2> allAgentKinds { AgentKind::foreground, AgentKind::background };

std::string_view rawText(AgentKind kind);
// Exactly "foreground" or "background"; any other text, another letter case
// included, is no kind.
std::optional<AgentKind> agentKindFromRawText(std::string_view text);

using PersonaTime = std::chrono::sys_seconds;

// ISO 8601 date and time with whole seconds and a zone designator ("Z" or an
// offset such as "+02:00"); fractional seconds are refused.
std::optional<PersonaTime> parseISO8601Seconds(std::string_view text);

// The brain's view of one agent, as held in its file in the agents folder.
struct Persona {
    std::string id;
    std::string displayName;
    std::string description;
    std::string voice;
    std::string preferredModel;
    std::string personaPrompt;
    PersonaTime createdAt {};
    // Absent and empty are different values: no list, or a list of no tools.
    std::optional<std::vector<std::string>> toolAllowList;
    AgentKind kind { AgentKind::foreground };

    bool operator==(const Persona&) const = default;
};

// The persona reading of an agent file's bytes: the seven required keys, the
// optional allow-list and kind. Unknown keys are ignored, a null counts as
// missing, a value of the wrong type fails the reading.
Expected<Persona> decodePersona(std::string_view bytes);

// Pretty-printed, keys sorted, exactly the persona keys ("toolAllowList"
// only when the persona has a list). Fails only on text that is not UTF-8.
Expected<std::string> encodePersona(const Persona& persona);

// The older persona form, which is also the form of the agents app's profile
// records. Only "id" is required.
struct LegacyPersona {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    std::optional<std::string> role;
    std::optional<std::string> description;
    std::optional<std::string> customInstructions;
    std::optional<std::string> personaPrompt;
    std::optional<std::string> preferredModel;
    std::optional<std::string> voice;
    std::optional<std::string> voiceEngine;
    std::optional<std::string> elevenLabsVoiceID;
    std::optional<std::string> piperVoiceID;
    std::optional<std::string> systemVoiceIdentifier;
    std::optional<PersonaTime> createdAt;
    std::optional<std::vector<std::string>> toolAllowList;
    std::optional<AgentKind> kind;

    // Never fails; each field takes the first non-empty candidate, untrimmed.
    // A record without a model is given `modelWhenNone`, the local model in
    // use: no one picked a cloud model for it.
    Persona toPersona(std::string_view modelWhenNone) const;
};

inline constexpr std::string_view legacyDefaultVoice = "default";

Expected<LegacyPersona> decodeLegacyPersona(std::string_view bytes);

// The persona reading, else the legacy reading converted with
// `modelWhenNone`; when both fail, the persona reading's error.
Expected<Persona> decodePersonaOrLegacy(std::string_view bytes, std::string_view modelWhenNone);

// "kind" alone; missing means foreground.
Expected<AgentKind> probeAgentKind(std::string_view bytes);
// "id" alone, required.
Expected<std::string> probeAgentID(std::string_view bytes);

// The three runtime-flag keys as they stand in an agent's JSON, each
// optional; a value of the wrong type fails the probe.
struct RuntimeFlagsProbe {
    std::optional<std::int64_t> accessLevel;
    std::optional<bool> alwaysUseCloud;
    std::optional<bool> autonomyEnabled;
};
Expected<RuntimeFlagsProbe> probeRuntimeFlags(std::string_view bytes);

} // namespace kiv::brain
