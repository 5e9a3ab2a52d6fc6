#pragma once

// One chat turn whose first local-model answer calls a tool (what the model
// was offered and which tool results it was sent back), and the order the
// program keeps its tools in.

#include "KivBrain/BrainContext.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "FakeOllamaChat.h"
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
};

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
