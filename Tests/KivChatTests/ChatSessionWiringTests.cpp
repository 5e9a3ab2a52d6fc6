// The chat session against the running brain: the reply streams into the
// assistant bubble and both turns land in the brain's conversation store.

#include "FakeOllamaChat.h"
#include "RunningBrain.h"

#include "ChatSessionHarness.h"
#include "KivChat/BrainChatServices.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

constexpr std::string_view chatModel = "llama3.2:3b";

// The walkie-talkie's session is such a session too: the exchange reaches
// memory once, from the brain, which knows the model that answered.
TEST(ChatSessionWiringTest, ASendStreamsTheReplyIntoTheBubbleAndStoresBothTurnsAsDesktopTurns)
{
    // Verbose: memory's queue line is a debug line.
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Hello from the brain.")); },
        .verbosity = Verbosity::verbose });
    running.brain->setActiveLocalModel(chatModel);
    SteadyClock clock;
    ::kiv::chat::test::ChatSessionHarness harness("http://127.0.0.1:" + std::to_string(running.port), clock,
        ::kiv::chat::chatTurnServices(*running.brain));
    auto& session = *harness.session;
    QAbstractItemModelTester tester(session.messageModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    std::string text = "Please tell me something cheerful about the weather and the garden today, in one line.";
    session.send(QString::fromStdString(text));
    EXPECT_TRUE(session.isStreaming());
    ASSERT_TRUE(harness.waitForReply());

    ASSERT_EQ(session.messages().size(), 2u);
    const auto& reply = session.messages()[1];
    EXPECT_EQ(reply.content, "Hello from the brain.") << session.errorMessage().value_or("");
    EXPECT_EQ(reply.status, ::kiv::chat::ChatMessage::Status::idle);
    EXPECT_FALSE(reply.isStreaming);
    // The brain hands the exchange over once the stream has ended; the
    // session's own hand-over, were there one, came before the reply ended.
    ASSERT_TRUE(running.waitForLog("processExchange queued: userLen=" + std::to_string(text.size()) + " replyLen=21 model=" + std::string(chatModel)))
        << running.log.output();
    EXPECT_EQ(running.log.occurrences("processExchange queued: userLen="), 1u) << running.log.output();

    auto store = running.brain->conversationStore();
    ASSERT_TRUE(store);
    auto turns = store->turns(session.conversationId());
    ASSERT_TRUE(harness.waitFor([&] { return (turns = store->turns(session.conversationId())) && turns->size() == 2; }));
    EXPECT_EQ((*turns)[0].content, text);
    EXPECT_EQ((*turns)[0].id, session.messages()[0].id);
    EXPECT_EQ((*turns)[1].content, "Hello from the brain.");
    for (const auto& turn : *turns)
        EXPECT_EQ(turn.surface, "desktop");
    auto conversation = store->conversation(session.conversationId());
    ASSERT_TRUE(conversation && *conversation);
    EXPECT_EQ((*conversation)->title, text.substr(0, 60));

    auto count = running.get("/v1/conversation/count");
    EXPECT_EQ(count.status, 200);
    EXPECT_EQ(nlohmann::json::parse(count.body).value("count", -1), 1) << count.body;
}

// A message sent while a reply streams ends that reply where it stands; the
// brain lets its model request go, which is ordinary, not an error.
TEST(ChatSessionWiringTest, ASecondMessageEndsTheReplyInProgressAndTheCancelIsNoError)
{
    auto held = std::make_shared<kiv::test::ChunkGate>();
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [held](RunningBrain& brain) {
            auto answer = ollamaChatAnswering("Hi again.");
            brain.ollama.handle("POST", "/api/chat", [held, answer](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
                // The second turn's request carries the first message too;
                // only the story is held, not the model's warm-up question.
                if (request.body.find("Say hi instead") != std::string::npos || request.body.find("a long story") == std::string::npos)
                    return answer(request);
                nlohmann::json piece = { { "model", chatModel }, { "message", { { "role", "assistant" }, { "content", "Hello from" } } }, { "done", false } };
                nlohmann::json rest = { { "model", chatModel }, { "message", { { "role", "assistant" }, { "content", " the sea." } } }, { "done", true } };
                return { .status = 200,
                    .headers = { { "Content-Type", "application/x-ndjson" } },
                    .chunks = { { .bytes = piece.dump() + "\n" }, { .bytes = rest.dump() + "\n", .gate = held } },
                    .ending = kiv::test::ReplyEnding::stall };
            });
        } });
    running.brain->setActiveLocalModel(chatModel);
    SteadyClock clock;
    ::kiv::chat::test::ChatSessionHarness harness("http://127.0.0.1:" + std::to_string(running.port), clock,
        ::kiv::chat::chatTurnServices(*running.brain));
    auto& session = *harness.session;

    session.send(QStringLiteral("Tell me a long story about the sea and its ships, please."));
    ASSERT_TRUE(harness.waitFor([&] { return session.messages().size() == 2 && session.messages()[1].content == "Hello from"; }));
    session.send(QStringLiteral("Never mind. Say hi instead."));
    ASSERT_TRUE(harness.waitFor([&] { return session.messages().size() == 4 && !session.isStreaming() && session.messages()[3].content == "Hi again."; }));
    EXPECT_EQ(session.messages()[1].content, "Hello from\n\n[reply cut off]") << "the first reply stopped where it stood, marked as cut";
    EXPECT_EQ(session.messages()[3].content, "Hi again.") << session.errorMessage().value_or("");
    held->open();
    // The cut turn's line says its caller stopped it, and no failure.
    EXPECT_TRUE(harness.waitFor([&] {
        for (const auto& line : running.log.lines())
            if (line.find("[ChatStream] turn on ") != std::string::npos && line.find(" stopped by its caller after ") != std::string::npos)
                return true;
        return false;
    }));
    for (const auto& line : running.log.lines()) {
        const bool aboutTheCancel = line.find("/api/chat") != std::string::npos || line.find("cancel") != std::string::npos;
        EXPECT_FALSE(aboutTheCancel && (line.starts_with("ERROR") || line.starts_with("WARN"))) << line;
    }
}

} // namespace
} // namespace kiv::brain::test
