#include "KivMemory/Router/MemoryRouter.h"

#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Weaving/ContextWeaver.h"
#include "KivMemory/Weaving/ConversationCompressor.h"

namespace kiv::memory {

namespace {

constexpr std::string_view kDefaultModel = "default";

std::string lastUserText(const json::Value& messages)
{
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (json::stringIfPresent(*message, "role") == "user")
            return ConversationCompressor::extractText(json::find(*message, "content"));
    }
    return {};
}

void mergeIntoSystem(json::Value& messages, const std::string& addition)
{
    if (!messages.empty() && messages[0].is_object()) {
        if (json::stringIfPresent(messages[0], "role") == "system") {
            std::string current = json::stringIfPresent(messages[0], "content").value_or("");
            messages[0]["content"] = current + "\n\n" + addition;
            return;
        }
    }
    messages.insert(messages.begin(), json::Value { { "role", "system" }, { "content", addition } });
}

} // namespace

void MemoryRouter::enrichRequest(json::Value& request, std::string_view agentID, std::int64_t accessLevel,
    const std::optional<std::string>& platform, std::int64_t delegationDepth, const std::vector<std::string>& toolNames,
    ClientSystemPrompt clientSystem)
{
    if (!isReady())
        waitUntilReady();
    if (!request.is_object())
        return;
    const json::Value* listed = json::find(request, "messages");
    if (!listed || !listed->is_array() || listed->empty())
        return;
    const std::string model = json::stringIfPresent(request, "model").value_or(std::string(kDefaultModel));
    const auto& budget = ContextBudget::budgetForModel(model);
    json::Value messages = m_services.compressor ? m_services.compressor->compress(*listed, budget) : *listed;
    const std::string userText = lastUserText(messages);

    std::string addition;
    if (clientSystem == ClientSystemPrompt::absent) {
        if (userText.empty() || !m_services.weaver)
            return;
        WeaveRequest weave { std::string(agentID), platform ? *platform + ":gateway" : std::string("web:gateway"), userText, platform, budget,
            accessLevel, toolNames, messages, delegationDepth };
        addition = m_services.weaver->weave(weave);
        if (model != kDefaultModel)
            addition += "\n\nYou are running on model: " + model + ".";
    } else {
        m_log.info(kGatewaySubsystem, "client system detected — enhancing with identity + ZuZ for " + std::string(agentID));
        if (!userText.empty()) {
            auto block = filterMemoryBlockByAgent(m_services.army.searcherRetrieve(userText, &messages), agentID);
            if (!block.empty())
                addition += "\n\n" + block;
        }
        if (auto name = m_services.userFullName ? m_services.userFullName() : std::string(); !name.empty())
            addition += "\nThe user's name is " + name + ".";
        if (addition.empty())
            return;
    }
    mergeIntoSystem(messages, addition);
    request["messages"] = std::move(messages);
}

} // namespace kiv::memory
