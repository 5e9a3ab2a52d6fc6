/*
 * Converts agent records between the gateway's JSON and the desktop's struct, and derives from a
 * record the model line and the voice settings. Reading stops at the first member that does not
 * decode and hands its error up, through the list as well. The answering model keeps three states
 * on the way in and out: absent, null for none, and a name.
 */
#include "KivDesktop/Hosts/Agent.h"

#include "KivBase/Json.h"

namespace kiv::desktop {

Expected<Agent> agentFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::unexpected(Error("an agent record is not a JSON object; the gateway lists each agent as an object"));
    Agent agent;
    agent.id = KIV_TRY(json::string(value, "id"));
    agent.displayName = KIV_TRY(json::string(value, "displayName"));
    agent.description = KIV_TRY(json::string(value, "description"));
    agent.voice = KIV_TRY(json::string(value, "voice"));
    agent.preferredModel = KIV_TRY(json::string(value, "preferredModel"));
    agent.modelSwitchPolicy = KIV_TRY(json::optionalString(value, "modelSwitchPolicy"));
    agent.voiceEngine = KIV_TRY(json::optionalString(value, "voiceEngine"));
    agent.piperVoiceID = KIV_TRY(json::optionalString(value, "piperVoiceID"));
    agent.elevenLabsVoiceID = KIV_TRY(json::optionalString(value, "elevenLabsVoiceID"));
    agent.systemVoiceIdentifier = KIV_TRY(json::optionalString(value, "systemVoiceIdentifier"));
    // Null is stored as an empty string and a missing member leaves the optional unset, so the two
    // stay apart. A value of another type counts as missing and does not fail the record.
    if (auto answering = value.find("answeringModel"); answering != value.end() && (answering->is_string() || answering->is_null()))
        agent.answeringModel = answering->is_string() ? answering->get<std::string>() : std::string();
    agent.modelWarning = KIV_TRY(json::optionalString(value, "modelWarning"));
    return agent;
}

std::string modelThatAnswers(const Agent& agent)
{
    // Only an absent answer falls back to the preferred model; an empty one is passed on, and
    // modelLine reads it as none.
    return agent.answeringModel.value_or(agent.preferredModel);
}

std::string modelLine(const Agent& agent)
{
    const auto answering = modelThatAnswers(agent);
    if (answering.empty())
        return "Model: none answers " + agent.preferredModel;
    // With "a" preferred and "b" answering the line is "Model: b (in place of a)"; with the two
    // equal, or no preferred model, it is just the answering name.
    if (answering != agent.preferredModel && !agent.preferredModel.empty())
        return "Model: " + answering + " (in place of " + agent.preferredModel + ")";
    return "Model: " + answering;
}

nlohmann::json toJson(const Agent& agent)
{
    nlohmann::json value { { "id", agent.id }, { "displayName", agent.displayName }, { "description", agent.description },
        { "voice", agent.voice }, { "preferredModel", agent.preferredModel } };
    auto addOptional = [&value](const char* key, const std::optional<std::string>& member) {
        if (member)
            value[key] = *member;
    };
    addOptional("modelSwitchPolicy", agent.modelSwitchPolicy);
    addOptional("voiceEngine", agent.voiceEngine);
    addOptional("piperVoiceID", agent.piperVoiceID);
    addOptional("elevenLabsVoiceID", agent.elevenLabsVoiceID);
    addOptional("systemVoiceIdentifier", agent.systemVoiceIdentifier);
    // The reverse of the reading: an empty name is written as null, so "none answers" survives a
    // round trip.
    if (agent.answeringModel)
        value["answeringModel"] = agent.answeringModel->empty() ? nlohmann::json(nullptr) : nlohmann::json(*agent.answeringModel);
    addOptional("modelWarning", agent.modelWarning);
    return value;
}

Expected<std::vector<Agent>> agentListFromJson(std::string_view body)
{
    auto parsed = KIV_TRY(json::parse(body));
    if (!parsed.is_array())
        return std::unexpected(Error("the agent list is not a JSON array; /v1/agents answers an array of agents"));
    std::vector<Agent> agents;
    agents.reserve(parsed.size());
    for (const auto& entry : parsed)
        agents.push_back(KIV_TRY(agentFromJson(entry)));
    return agents;
}

AgentVoiceConfig voiceConfigOf(const Agent& agent, const std::string& requestedID)
{
    // An empty Piper voice counts as none and gives way to the requested id; the other three fall
    // back only when absent.
    return { .voiceEngine = agent.voiceEngine.value_or("kiv"),
        .piperVoiceID = agent.piperVoiceID && !agent.piperVoiceID->empty() ? *agent.piperVoiceID : requestedID,
        .elevenLabsVoiceID = agent.elevenLabsVoiceID.value_or(""),
        .systemVoiceIdentifier = agent.systemVoiceIdentifier.value_or("") };
}

} // namespace kiv::desktop
