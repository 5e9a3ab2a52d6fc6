// Conversation recall in the running program: the chat turns written to the
// event stream are embedded by the local model server, so a later turn about
// the same subject finds them, and so does the retrieve route.

#include "KivMemory/Stream/StreamStore.h"
#include "FakeOllamaChat.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::brain::test {
namespace {

nlohmann::json desktopTurn(const std::vector<std::string>& userTexts)
{
    auto messages = nlohmann::json::array();
    for (const auto& text : userTexts) {
        if (!messages.empty())
            messages.push_back({ { "role", "assistant" }, { "content", "Good to know." } });
        messages.push_back({ { "role", "user" }, { "content", text } });
    }
    return { { "model", chatModel }, { "client", "desktop" }, { "messages", messages } };
}

std::vector<nlohmann::json> episodesIn(const nlohmann::json& context)
{
    std::vector<nlohmann::json> episodes;
    for (const auto& entry : context.value("entries", nlohmann::json::array())) {
        if (entry.value("kind", "") == "episode")
            episodes.push_back(entry);
    }
    return episodes;
}

TEST(StreamRecallWiring, ALaterTurnAndTheRetrieveRouteFindEarlierTurnsBySubject)
{
    // The server lists the embedding model it serves: one it does not list is not asked.
    RunningBrain running({ .localModels = { std::string(chatModel), "nomic-embed-text:latest" },
        .script =
            [](RunningBrain& brain) {
                brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Good to know."));
                brain.ollama.handle("POST", "/api/embed", ollamaEmbedding);
            },
        .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == ownerToken; }; } });

    const std::string first = "my sourdough starter smells like nail polish remover";
    running.chat(desktopTurn({ first }));
    running.chat(desktopTurn({ first, "the sourdough starter lives on the kitchen shelf" }));
    // The stream embeds in the background; its own backfill settles the rest now.
    running.brain->context().continuity->stream->backfillOnce();

    auto events = running.chat(desktopTurn({ first, "the sourdough starter lives on the kitchen shelf", "why does my sourdough starter smell" }));
    auto manifest = std::find_if(events.begin(), events.end(), [](const nlohmann::json& event) { return event.value("type", "") == "zuz_context"; });
    ASSERT_NE(manifest, events.end()) << nlohmann::json(events).dump();
    auto recalled = episodesIn(*manifest);
    ASSERT_FALSE(recalled.empty()) << manifest->dump();
    EXPECT_EQ(recalled.front()["channel"], "desktop:chat");
    EXPECT_NE(recalled.front()["text"].get<std::string>().find("sourdough starter"), std::string::npos) << manifest->dump();

    auto retrieved = running.request("POST", "/v1/retrieve", R"({"query":"sourdough starter smell","topK":5,"kinds":["episode"]})", ownerHeader);
    ASSERT_EQ(retrieved.status, 200) << retrieved.body;
    EXPECT_FALSE(episodesIn(nlohmann::json::parse(retrieved.body)).empty()) << retrieved.body;
}

} // namespace
} // namespace kiv::brain::test
