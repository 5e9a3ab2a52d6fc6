#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

// The desktop's record of one agent as the gateway lists it at /v1/agents.
struct Agent {
    std::string id;
    std::string displayName;
    std::string description;
    std::string voice;
    std::string preferredModel;
    std::optional<std::string> modelSwitchPolicy;
    std::optional<std::string> voiceEngine;
    std::optional<std::string> piperVoiceID;
    std::optional<std::string> elevenLabsVoiceID;
    std::optional<std::string> systemVoiceIdentifier;
    // The model the brain's chats of this agent run now, after its
    // fallback: empty when none can answer, absent when the list does not
    // say (then its own model answers).
    std::optional<std::string> answeringModel;
    // Why the model that answers is not its own, in the brain's words.
    std::optional<std::string> modelWarning;

    friend bool operator==(const Agent&, const Agent&) = default;
};

// The model the agent's next turn runs on.
std::string modelThatAnswers(const Agent& agent);
// "Model: qwen2.5:7b", and beside it the model it stands in for.
std::string modelLine(const Agent& agent);

// The five required members must be texts; the optional ones are texts when
// present. Unknown members are ignored.
Expected<Agent> agentFromJson(const nlohmann::json& value);
// The required members always, each optional one only when present.
nlohmann::json toJson(const Agent& agent);
// A JSON array of agents; one record that does not decode fails the list.
Expected<std::vector<Agent>> agentListFromJson(std::string_view body);

// What the voice engine needs to speak as an agent.
struct AgentVoiceConfig {
    std::string voiceEngine;
    std::string piperVoiceID;
    std::string elevenLabsVoiceID;
    std::string systemVoiceIdentifier;

    friend bool operator==(const AgentVoiceConfig&, const AgentVoiceConfig&) = default;
};

// The agent's own voice settings, with the built-in engine "kiv" and a Piper
// voice named after `requestedID` where the agent names none.
AgentVoiceConfig voiceConfigOf(const Agent& agent, const std::string& requestedID);

} // namespace kiv::desktop
