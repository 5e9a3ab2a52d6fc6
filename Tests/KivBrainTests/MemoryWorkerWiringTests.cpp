// The memory workers' model access as the running brain wires it: the coder
// model a build turn needs comes from the installed local models.

#include "FakeOllamaChat.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

const kiv::test::ReplyHandler ollamaSaysOnIt = ollamaChatAnswering("On it.");

// The /api/chat requests of a build turn sent to a brain whose local
// server lists `models`.
std::string buildTurnRequest(const std::vector<std::string>& models)
{
    RunningBrain running({ .localModels = models, .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaSaysOnIt); } });
    nlohmann::json turn = { { "model", models.front() },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "build me a dashboard for my plants" } } }) } };
    running.chat(turn);
    // Every /api/chat body the brain sent: besides the turn's own request,
    // work around the reply may send others, in no fixed order.
    std::string sent;
    for (const auto& request : running.ollama.requests()) {
        if (request.target == "/api/chat")
            sent += request.body + "\n";
    }
    return sent;
}

TEST(MemoryWorkerWiringTest, AnInstalledCoderModelOpensBuildMode)
{
    auto withoutCoder = buildTurnRequest({ "llama3.2:3b" });
    ASSERT_FALSE(withoutCoder.empty());
    EXPECT_NE(withoutCoder.find("BUILD MODE UNAVAILABLE"), std::string::npos);

    auto withCoder = buildTurnRequest({ "llama3.2:3b", "qwen2.5-coder:32b-instruct-q4_K_M" });
    ASSERT_FALSE(withCoder.empty());
    EXPECT_EQ(withCoder.find("BUILD MODE UNAVAILABLE"), std::string::npos);
}

} // namespace
} // namespace kiv::brain::test
