// The memory tools as the running program offers them to a local model.

#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/BrainToolBootstrap.h"
#include "KivBrain/Tools/ZuZTools.h"
#include "KivBrain/BrainContext.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

// Wraps one assistant message as a chat response in the framing the request asked for: a single
// JSON object without streaming, newline-delimited JSON with it. A request that leaves out
// "stream" is answered as not streaming.
kiv::test::ScriptedReply chatReply(const nlohmann::json& request, const nlohmann::json& message)
{
    nlohmann::json last = { { "model", request.value("model", "") }, { "message", message }, { "done", true }, { "eval_count", 2 } };
    if (!request.value("stream", false))
        return { 200, { { "Content-Type", "application/json" } }, last.dump() };
    // A streamed reply is two lines. The first carries the whole message with done set to false,
    // the second has done set to true and closes the stream.
    nlohmann::json piece = last;
    piece["done"] = false;
    last["message"]["content"] = "";
    // The whole message goes, not just its text: a tool call left in the closing line would reach
    // the brain a second time.
    last.erase("message");
    last["message"] = { { "role", "assistant" }, { "content", "" } };
    return { 200, { { "Content-Type", "application/x-ndjson" } }, piece.dump() + "\n" + last.dump() + "\n" };
}

// Asks for zuz_recall until a tool result is in the conversation, then
// answers in plain text.
kiv::test::ScriptedReply recallingModel(const kiv::test::ReceivedRequest& request)
{
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    bool offered = body.is_object() && body.contains("tools");
    bool answered = false;
    if (body.is_object() && body.contains("messages")) {
        // A tool message anywhere in the history counts. The first request holds just the user's
        // question and gets the call; the follow-up also holds the tool's result and gets text,
        // which ends the exchange instead of calling forever.
        for (const auto& message : body["messages"])
            answered = answered || message.value("role", "") == "tool";
    }
    // A request that offers no tools gets the plain text at once, since there is nothing it could
    // call.
    if (offered && !answered) {
        nlohmann::json call { { "function", { { "name", "zuz_recall" }, { "arguments", { { "query", "tea" } } } } } };
        return chatReply(body, { { "role", "assistant" }, { "content", "" }, { "tool_calls", nlohmann::json::array({ call }) } });
    }
    return chatReply(body, { { "role", "assistant" }, { "content", "Nothing stored about tea." } });
}

TEST(MemoryToolWiringTest, LocalModelCallsRecallAndTheClientSeesTheToolRun)
{
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", recallingModel); } });

    auto events = running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "tea?" } } }) } });

    std::vector<std::string> types;
    // Both point into events, which is not changed after the loop, so they stay valid for the
    // checks below. Null means that no such event arrived.
    const nlohmann::json* start = nullptr;
    const nlohmann::json* finish = nullptr;
    for (const auto& event : events) {
        types.push_back(event.value("type", ""));
        if (event.value("type", "") == "tool_start")
            start = &event;
        if (event.value("type", "") == "tool_finish")
            finish = &event;
    }
    ASSERT_NE(start, nullptr) << nlohmann::json(events).dump();
    ASSERT_NE(finish, nullptr) << nlohmann::json(events).dump();
    EXPECT_EQ(start->value("name", ""), "zuz_recall");
    EXPECT_EQ(finish->value("name", ""), "zuz_recall");
    // The recall's reply went back to the model as the tool result (what it
    // finds depends on whether the army has seeded the library yet).
    bool resultSent = false;
    // The follow-up request is where the result shows: one of its messages must have the role
    // "tool" and some content. Requests to other targets are passed over.
    for (const auto& request : running.ollama.requests()) {
        nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (request.target != "/api/chat" || !body.is_object() || !body.contains("messages"))
            continue;
        for (const auto& message : body["messages"])
            resultSent = resultSent || (message.value("role", "") == "tool" && !message.value("content", "").empty());
    }
    EXPECT_TRUE(resultSent);
}

TEST(MemoryToolWiringTest, TheToolsALocalTurnRanGoToTheLibrarianWithItsExchange)
{
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", recallingModel); },
        .verbosity = Verbosity::verbose });

    running.chat({ { "model", chatModel }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "what kind of tea do I like?" } } }) } });

    // The log is waited for instead of read once, so the line may be written after the chat has
    // been answered.
    EXPECT_TRUE(running.waitForLog("skills=0, tools=zuz_recall")) << running.log.output();
}

TEST(MemoryToolWiringTest, TheFiveToolsAreRegisteredWithTheirParametersAsSchema)
{
    // No memory stands behind these tools. Names and schemas can be read without one, and the
    // calls at the end must answer with a message instead of using the null pointer.
    BrainToolHost host;
    BrainToolBootstrap::registerFlatFamily(host, "zuz", zuzToolFamily(nullptr));

    // The comparison covers order as well as names, so a new zuz tool has to be added here at its
    // alphabetical place.
    EXPECT_EQ(host.registeredNames(), (std::vector<std::string> { "zuz_entities", "zuz_forget", "zuz_recall", "zuz_teach", "zuz_timeline" }));
    for (const auto& tool : host.currentTools()) {
        nlohmann::json schema = nlohmann::json::parse(tool.inputSchema);
        EXPECT_EQ(schema.value("type", ""), "object") << tool.name;
        // A tool whose parameters are all optional leaves the "required" key out altogether; an
        // empty list would fail here.
        if (tool.name == "zuz_entities") {
            EXPECT_FALSE(schema.contains("required"));
        }
    }
    // The empty text is refused for itself, before the absent memory matters. The text "tea" gets
    // past that check and fails on the adding.
    EXPECT_EQ(host.currentDispatcher().dispatch("zuz_teach", { { "text", "" } }), (DispatchResult { "Cannot teach an empty scroll.", true }));
    EXPECT_EQ(host.currentDispatcher().dispatch("zuz_teach", { { "text", "tea" } }), (DispatchResult { "Failed to add scroll — is Ollama running?", true }));
}

} // namespace
} // namespace kiv::brain::test

namespace kiv::brain::test {
namespace {

TEST(MemoryArmyWiringTest, AnEmptyLibraryIsSeededOnceAtStart)
{
    RunningBrain running;
    ASSERT_TRUE(running.waitForSeededLibrary());
    auto counted = nlohmann::json::parse(running.get("/v1/memory/count").body, nullptr, false);
    ASSERT_TRUE(counted.is_object()) << counted.dump();
    // The fallback of -1 keeps an answer without a count apart from a library that really holds 0.
    EXPECT_EQ(counted.value("count", -1), 7);

    // The army is started once per brain: a second start seeds nothing.
    running.brain->context().memory->army->start();
    EXPECT_EQ(nlohmann::json::parse(running.get("/v1/memory/count").body).value("count", -1), 7);
}

} // namespace
} // namespace kiv::brain::test
