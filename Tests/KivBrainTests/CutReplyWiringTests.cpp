// A reply that breaks off, on the cloud road of the running brain, its
// Messages API a stand-in on a real TLS socket that sends each shape of a
// cut stream the API can send: the client gets the text that came, then one
// error, cost and done; the stored reply is marked as cut, and no tool call
// of a cut reply runs.

#include "KivBase/Files.h"
#include "KivSQLite/Database.h"
#include "MessagesAPIWire.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test::cutreply {
namespace {

namespace wire = messages;
using testing::HasSubstr;

constexpr std::string_view cloudModel = "claude-sonnet-4-6";
constexpr std::string_view cloudAgent = "scout";

// A brain with a cloud key (read once, when it is made) and an agent whose
// preferred model is a cloud one.
struct CloudBrain {
    kiv::test::ScopedEnv key { "ANTHROPIC_API_KEY", "sk-test-key" };
    RunningBrain running { { .script = [](RunningBrain& brain) {
        std::filesystem::create_directories(brain.data.path() + "/agents");
        nlohmann::json agent { { "id", cloudAgent }, { "displayName", "Scout" }, { "description", "" }, { "voice", "v" },
            { "preferredModel", cloudModel }, { "personaPrompt", "You help." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } };
        EXPECT_TRUE(kiv::base::writeFileAtomically(brain.data.path() + "/agents/scout.json", agent.dump()));
    } } };
};

nlohmann::json desktopTurn(std::string_view text)
{
    return { { "model", cloudModel }, { "agentId", cloudAgent }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
}

kiv::test::ScriptedReply eventStream(std::string body, kiv::test::ReplyEnding ending = kiv::test::ReplyEnding::complete)
{
    return { 200, { { "Content-Type", "text/event-stream" } }, std::move(body), {}, ending };
}

// The same events, one chunk each, in a chunked reply.
kiv::test::ScriptedReply chunkedStream(const std::vector<std::string>& events, kiv::test::ReplyEnding ending = kiv::test::ReplyEnding::complete)
{
    kiv::test::ScriptedReply reply { 200, { { "Content-Type", "text/event-stream" } }, {}, {}, ending };
    for (const auto& event : events)
        reply.chunks.push_back(kiv::test::HttpChunk { .bytes = event });
    return reply;
}

std::string textDelta(std::string_view text)
{
    return wire::sse({ { "type", "content_block_delta" }, { "index", 0 }, { "delta", { { "type", "text_delta" }, { "text", text } } } });
}

// The text block's opening and its two pieces, as far as every cut shape gets.
const std::string twoDeltas = wire::messageStart(40)
    + wire::sse({ { "type", "content_block_start" }, { "index", 0 }, { "content_block", { { "type", "text" }, { "text", "" } } } })
    + textDelta("Partial") + textDelta(" answer");

// The events that carry the reply and its end, in order, the text of
// tokens in a row as one (the reply's cleaner decides how it is cut up).
std::vector<std::string> endingOf(const std::vector<nlohmann::json>& events)
{
    std::vector<std::string> types;
    for (const auto& event : events) {
        const std::string type = event.value("type", "");
        if (type == "token" && !types.empty() && types.back().starts_with("text:"))
            types.back() += event.value("text", "");
        else if (type == "token")
            types.push_back("text:" + event.value("text", ""));
        else if (type == "error" || type == "cost" || type == "done" || type == "tool_start" || type == "tool_finish" || type == "tool_use")
            types.push_back(type);
    }
    return types;
}

std::string errorOf(const std::vector<nlohmann::json>& events)
{
    for (const auto& event : events)
        if (event.value("type", "") == "error")
            return event.value("message", "");
    return {};
}

// The replies the brain wrote to the desktop chat's stream, oldest first.
std::vector<std::string> storedReplies(const std::string& dataDirectory)
{
    std::vector<std::string> replies;
    auto database = sqlite::Database::open(dataDirectory + "/memory/stream.db");
    if (!database)
        return replies;
    auto statement = (*database)->prepare(
        "SELECT content FROM stream WHERE channel_key = 'desktop:chat' AND json_extract(metadata_json, '$.role') = 'assistant' ORDER BY id");
    while (statement && statement->step().value_or(sqlite::Statement::Step::done) == sqlite::Statement::Step::row)
        replies.push_back(statement->columnText(0));
    return replies;
}

TEST(CutReplyWiringTest, EveryCutCloudStreamEndsWithItsTextThenOneErrorAndIsStoredAsCut)
{
    struct Case {
        std::string_view shape;
        kiv::test::ScriptedReply reply;
        std::string_view words;
    };
    const std::vector<Case> cases {
        { "closed after two deltas without message_stop", eventStream(twoDeltas), "cut off before it finished" },
        { "chunked, ending cleanly without message_stop", chunkedStream({ wire::messageStart(40), textDelta("Partial"), textDelta(" answer") }),
            "cut off before it finished" },
        { "an error event after two deltas", eventStream(twoDeltas + wire::errorEvent("Overloaded")),
            "Overloaded \u2014 Anthropic is overloaded right now; wait a minute and try again." },
        { "cut by the transport", chunkedStream({ wire::messageStart(40), textDelta("Partial"), textDelta(" answer") }, kiv::test::ReplyEnding::hangUp),
            "broke before the reply was complete" },
    };
    CloudBrain brain;
    std::size_t turns = 0;
    for (const auto& [shape, reply, words] : cases) {
        SCOPED_TRACE(shape);
        brain.running.scriptMessageReplies({ reply });
        const auto events = brain.running.chat(desktopTurn("Tell me a story"));
        EXPECT_EQ(endingOf(events), (std::vector<std::string> { "text:Partial answer", "error", "cost", "done" }))
            << nlohmann::json(events);
        EXPECT_THAT(errorOf(events), HasSubstr(words));
        EXPECT_EQ(events.back(), (nlohmann::json { { "type", "done" } }));
        ASSERT_TRUE(brain.running.waitForLogCount("(cloud) failed after ", ++turns)) << brain.running.log.output();
    }
    EXPECT_EQ(storedReplies(brain.running.data.path()), std::vector<std::string>(cases.size(), "Partial answer\n\n[reply cut off]"));
    // The turn's line says why in the client's words.
    EXPECT_TRUE(brain.running.log.contains(" ms: Overloaded \u2014 Anthropic is overloaded")) << brain.running.log.output();
}

TEST(CutReplyWiringTest, AToolCallCutBeforeMessageStopNeverRunsAndTheTurnEndsInAnError)
{
    CloudBrain brain;
    // The tool's block is whole, but the message never ends.
    brain.running.scriptMessageReplies({ eventStream(wire::messageStart(40) + wire::textBlock(0, { "Let me look." })
        + wire::toolUseBlock(1, "toolu_1", "memory_search", { "{\"query\":", "\"cats\"}" })) });
    nlohmann::json body = desktopTurn("What do you remember about my cats?");
    body["client_tools"] = nlohmann::json::array({ { { "name", "get_weather" }, { "description", "Weather now" },
        { "input_schema", { { "type", "object" }, { "properties", nlohmann::json::object() } } } } });

    const auto events = brain.running.chat(body);
    // The reply's cleaner may hold its text back past the call's start; the
    // text still comes before the error, and the call ends as a failed one
    // that never ran.
    auto ending = endingOf(events);
    ASSERT_GE(ending.size(), 4u) << nlohmann::json(events);
    EXPECT_THAT(ending, testing::UnorderedElementsAre("text:Let me look.", "tool_start", "error", "tool_finish", "cost", "done")) << nlohmann::json(events);
    EXPECT_EQ(std::vector<std::string>(ending.end() - 4, ending.end()), (std::vector<std::string> { "error", "tool_finish", "cost", "done" }));
    EXPECT_THAT(errorOf(events), HasSubstr("cut off before it finished"));
    EXPECT_EQ(brain.running.messages.requests().size(), 1u) << "a tool that ran would have its result sent back";
    EXPECT_THAT(storedReplies(brain.running.data.path()), testing::ElementsAre("Let me look.\n\n[reply cut off]"));
}

} // namespace
} // namespace kiv::brain::test::cutreply
