#pragma once

// One chat turn whose first model answer calls a tool (what the model was
// offered, the tool it was told to call first, and which tool results it was
// sent back), on the local model server or on the cloud's Messages API, and
// the order the program keeps its tools in.

#include "KivBrain/BrainContext.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "FakeOllamaChat.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivConfig/KeychainManager.h"
#include "MessagesAPIWire.h"
#include "RunningBrain.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kiv::brain::test {

struct Turn {
    std::vector<std::string> offered;
    nlohmann::json offeredTools = nlohmann::json::array();
    std::vector<std::string> toolResults;
    // The turn's stream, event by event.
    std::vector<nlohmann::json> events;
    // The first request's "tool_choice" on the cloud road; the local
    // model server's API has no such field.
    nlohmann::json toolChoice;
};

// The cloud model a cloud turn's default agent prefers.
inline constexpr std::string_view cloudChatModel = "claude-sonnet-4-6";

// Sends one user sentence whose first model answer calls `tool` with
// `arguments`, and reads what the model was offered and sent back. `client`
// names the sending app; none is the desktop.
inline Turn turnCalling(RunningBrain& running, const std::string& sentence, const std::string& tool, const nlohmann::json& arguments,
    std::string_view client = {})
{
    running.ollama.handle("POST", "/api/chat", ollamaCallingTool(tool, arguments, "Done."));
    const auto before = running.ollama.requests().size();
    Turn turn;
    nlohmann::json body { { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", sentence } } }) } };
    if (!client.empty())
        body["client"] = client;
    turn.events = running.chat(body);
    auto requests = running.ollama.requests();
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request) {
        auto body = nlohmann::json::parse(request->body, nullptr, false);
        if (request->target != "/api/chat" || !body.is_object())
            continue;
        if (turn.offered.empty()) {
            turn.offeredTools = body.value("tools", nlohmann::json::array());
            for (const auto& offered : turn.offeredTools)
                turn.offered.push_back(offered["function"].value("name", ""));
        }
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            if (message.value("role", "") == "tool")
                turn.toolResults.push_back(message.value("content", ""));
        }
    }
    return turn;
}

// The same sentence sent as the user sends it to the default agent once it
// prefers a cloud model and a cloud key is stored: the Messages API's first
// answer calls `tool` with `arguments`, its second says "Done.".
inline Turn cloudTurnCalling(RunningBrain& running, const std::string& sentence, const std::string& tool, const nlohmann::json& arguments)
{
    auto& keys = *running.brain->context().shared->apiKeys;
    auto stored = keys.getAllAPIKeys();
    stored["ANTHROPIC_API_KEY"] = "sk-test-key";
    EXPECT_TRUE(keys.setAllAPIKeys(stored));
    auto preferred = running.request("PUT", "/v1/agents/vello", nlohmann::json { { "preferredModel", cloudChatModel } }.dump());
    EXPECT_EQ(preferred.status, 200) << preferred.raw;
    running.scriptMessages({ messages::messageStart(40) + messages::toolUseBlock(0, "toolu_1", tool, { arguments.dump() })
            + messages::messageEnd("tool_use", 20),
        messages::messageStart(60) + messages::textBlock(0, { "Done." }) + messages::messageEnd("end_turn", 3) });
    const auto before = running.messages.requests().size();
    Turn turn;
    turn.events = running.chat({ { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", sentence } } }) } });
    auto requests = running.messages.requests();
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request) {
        auto body = nlohmann::json::parse(request->body, nullptr, false);
        if (!body.is_object())
            continue;
        if (turn.offered.empty()) {
            turn.offeredTools = body.value("tools", nlohmann::json::array());
            for (const auto& offered : turn.offeredTools)
                turn.offered.push_back(offered.value("name", ""));
            turn.toolChoice = body.value("tool_choice", nlohmann::json());
        }
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            if (!message.contains("content") || !message["content"].is_array())
                continue;
            for (const auto& block : message["content"])
                if (block.value("type", "") == "tool_result")
                    turn.toolResults.push_back(block["content"].is_string() ? block["content"].get<std::string>() : block["content"].dump());
        }
    }
    return turn;
}

// The program's catalogue order, as the tool host keeps it.
inline std::vector<std::string> catalogueOrder(RunningBrain& running)
{
    std::vector<std::string> names;
    for (const auto& tool : running.brain->context().tools->toolHost->toolsInCatalogueOrder())
        names.push_back(tool.name);
    return names;
}

inline bool contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::ranges::find(names, name) != names.end();
}

} // namespace kiv::brain::test
