// The lab's client of the local model server against a stand-in speaking
// Ollama's wire protocol on 127.0.0.1: the probe, the chat request as sent,
// and every failure turned into false or an empty reply.

#include "KivMemoryLab/LocalOllamaClient.h"
#include "LabTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memorylab {
namespace {

using kiv::test::ReplyEnding;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;

constexpr std::chrono::milliseconds shortLimit { 300 };

// Only the chat limit varies between callers; the probe limit is fixed, so a test that keeps the
// long default for chat still probes briefly.
LocalOllamaClient clientOf(const TestHttpServer& server, std::chrono::milliseconds timeout = LocalOllamaClient::kChatTimeout)
{
    auto client = LocalOllamaClient::open({ .baseURL = server.baseUrl(), .timeout = timeout, .probeTimeout = shortLimit });
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

TEST(LocalOllamaClientTest, TheProbeIsTrueOnlyWhenTheModelListAnswersTwoHundred)
{
    TestHttpServer up;
    test::answerTags(up);
    EXPECT_TRUE(clientOf(up).isRunning());

    TestHttpServer failing;
    // The HTTP exchange itself succeeds here, so the probe must judge the status and not just
    // whether something answered.
    failing.reply("GET", "/api/tags", { 500, {}, "oops" });
    EXPECT_FALSE(clientOf(failing).isRunning());

    TestHttpServer missing;
    EXPECT_FALSE(clientOf(missing).isRunning()) << "404";

    // A server that has begun its answer and then says nothing for longer than the probe waits.
    TestHttpServer slow;
    // Status and body are the same as in the first case, so only the unfinished answer can make
    // this probe false.
    slow.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, test::tagsBody().dump(), {}, ReplyEnding::stall });
    EXPECT_FALSE(clientOf(slow).isRunning());

    // Opening checks the address without connecting, so it succeeds for a port nobody listens on
    // and the failure shows only in the probe.
    auto closed = LocalOllamaClient::open({ .baseURL = "http://127.0.0.1:1", .probeTimeout = shortLimit });
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->isRunning());
}

TEST(LocalOllamaClientTest, OnlyAServerOnThisMachineIsAsked)
{
    for (const auto* url : { "http://127.0.0.1:11434", "http://localhost:11434", "https://[::1]:11434", "http://127.3.0.9" })
        EXPECT_TRUE(LocalOllamaClient::open({ .baseURL = url })) << url;
    // An address on the local network is still another machine, and a loopback address without an
    // http or https scheme is refused as well.
    for (const auto* url : { "http://192.168.1.9:11434", "http://ollama.example.com", "ftp://127.0.0.1/", "127.0.0.1:11434", "" }) {
        auto refused = LocalOllamaClient::open({ .baseURL = url });
        ASSERT_FALSE(refused) << url;
        EXPECT_NE(refused.error().message.find("on this machine"), std::string::npos);
    }
}

TEST(LocalOllamaClientTest, TheChatRequestIsOneNonStreamedCallWithTheSystemMessageFirst)
{
    TestHttpServer ollama;
    ollama.reply("POST", "/api/chat", test::chatReply("\n\nWhat car do I drive?"));
    auto client = clientOf(ollama);

    auto reply = client.chatComplete("llama3.1:8b", std::string("You write questions."), "Fact: I drive a Volvo", { { "num_ctx", 4096 }, { "temperature", 0.5 } });
    // The leading newlines must survive, so a caller that wants clean text has to trim it itself.
    EXPECT_EQ(reply, "\n\nWhat car do I drive?") << "returned as received";
    auto sent = nlohmann::json::parse(ollama.requests().back().body);
    EXPECT_EQ(sent["model"], "llama3.1:8b");
    EXPECT_EQ(sent["stream"], false);
    EXPECT_EQ(sent["keep_alive"], "30m");
    EXPECT_EQ(sent["options"], (nlohmann::json { { "num_ctx", 4096 }, { "temperature", 0.5 } }));
    ASSERT_EQ(sent["messages"].size(), 2u);
    EXPECT_EQ(sent["messages"][0], (nlohmann::json { { "role", "system" }, { "content", "You write questions." } }));
    EXPECT_EQ(sent["messages"][1], (nlohmann::json { { "role", "user" }, { "content", "Fact: I drive a Volvo" } }));
    EXPECT_EQ(ollama.requests().back().header("Content-Type"), "application/json");

    // The system prompt is optional, and one that is present but empty must act like an absent
    // one, leaving the user message alone in the list.
    client.chatComplete("llama3.1:8b", std::string(), "only the user", nlohmann::json::object());
    EXPECT_EQ(nlohmann::json::parse(ollama.requests().back().body)["messages"].size(), 1u) << "an empty system prompt is left out";
}

TEST(LocalOllamaClientTest, EveryFailureIsAnEmptyReply)
{
    // The answers fail at successive stages: status, parsing, a missing message, a wrong type. The
    // last is well-formed JSON of just over 2 MiB, so only its size can refuse it.
    const std::vector<std::pair<std::string, ScriptedReply>> answers {
        { "an error status", { 500, {}, R"({"error":"model not found"})" } },
        { "not JSON", { 200, {}, "hello" } },
        { "no message", { 200, {}, R"({"done":true})" } },
        { "a number as content", { 200, {}, R"({"message":{"role":"assistant","content":7}})" } },
        { "over 1 MiB", { 200, {}, R"({"message":{"content":")" + std::string(2 * 1024 * 1024, 'a') + "\"}}" } },
    };
    for (const auto& [what, answer] : answers) {
        TestHttpServer ollama;
        ollama.reply("POST", "/api/chat", answer);
        EXPECT_EQ(clientOf(ollama).chatComplete("m", std::nullopt, "hi", nlohmann::json::object()), "") << what;
    }

    // A reply held past the idle limit.
    TestHttpServer holding;
    // The reply would be valid if it ended, so the empty result comes from the wait alone.
    auto held = test::chatReply("late");
    held.ending = ReplyEnding::stall;
    holding.reply("POST", "/api/chat", held);
    // The chat limit is shortened here because the default would keep the test waiting for the
    // full kChatTimeout.
    EXPECT_EQ(clientOf(holding, shortLimit).chatComplete("m", std::nullopt, "hi", nlohmann::json::object()), "");
    EXPECT_EQ(LocalOllamaClient::open({ .baseURL = "http://127.0.0.1:1" })->chatComplete("m", std::nullopt, "hi", {}), "") << "nothing listening";
}

} // namespace
} // namespace kiv::memorylab
