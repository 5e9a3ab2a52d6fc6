#pragma once

// A chat turn on a connection of the test's own, left open so the test can
// close it mid-turn, as a client that leaves (or the desktop's stop button)
// would.

#include "FakeOllamaChat.h"
#include "RunningBrain.h"

#include "KivTestSupport/GatewayTestClient.h"

#include <memory>
#include <string>

namespace kiv::brain::test {

// Sends one user sentence whose first model answer calls `tool` with
// `arguments`; the turn runs on while the connection stays open.
inline std::unique_ptr<kiv::test::GatewayTestClient> openTurnCalling(RunningBrain& running, const std::string& sentence,
    const std::string& tool, const nlohmann::json& arguments)
{
    running.ollama.handle("POST", "/api/chat", ollamaCallingTool(tool, arguments, "Done."));
    const auto body = nlohmann::json { { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", sentence } } }) } }
                          .dump();
    auto client = std::make_unique<kiv::test::GatewayTestClient>(running.port);
    client->send("POST /v1/chat/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body);
    return client;
}

} // namespace kiv::brain::test
