/*
 * Runs LLMCaller against two in-process HTTP servers, a plain one standing where Ollama would be
 * and a TLS one standing for both cloud APIs, and checks which of them a request reaches and what
 * text comes back. A test scripts replies, builds a request through the fixture, sends it with a
 * freshly made caller and then reads the recorded requests. The usage store and the bridge
 * registry belong to the fixture and are lent to the caller by pointer, so a test can register a
 * handler or read costs from outside. Where no route gives text, the answer is an empty string
 * rather than an error.
 */
#include "KivLLM/LLMCaller.h"

#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUsage/UsageStore.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <memory>

namespace kiv::llm {
namespace {

using test::ScriptedReply;
using test::TestHttpServer;
using test::Transport;

// Matching is case-sensitive and the prefixes are lower case, so "GPT-4o" in that spelling returns
// false here.
bool cloudPrefix(std::string_view name)
{
    // The brain's rule: providers' prefixes, with the local gpt-oss family excluded.
    if (name.starts_with("gpt-oss"))
        return false;
    // The exclusion above has to run before this loop, because "gpt-oss:20b" also starts with
    // "gpt" and would count as a cloud name.
    for (auto prefix : { "claude", "gpt", "o1", "o3", "o4", "gemini" }) {
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

ScriptedReply jsonReply(const nlohmann::json& body, int status = 200)
{
    return { .status = status, .headers = { { "Content-Type", "application/json" } }, .body = body.dump() };
}

nlohmann::json tags(std::initializer_list<std::string> names)
{
    nlohmann::json models = nlohmann::json::array();
    for (const auto& name : names)
        models.push_back({ { "name", name } });
    return { { "models", models } };
}

std::size_t countTo(const TestHttpServer& server, std::string_view target)
{
    auto requests = server.requests();
    return static_cast<std::size_t>(std::ranges::count_if(requests, [&](const auto& request) { return request.target == target; }));
}

class LLMCallerTest : public ::testing::Test {
protected:
    LLMCallerTest()
        : usage(temp.file("usage.db"))
    {
        usage.initialize();
    }

    // Both cloud base URLs point at the same server, so the request path alone shows which API was
    // chosen. The caller keeps pointers into the fixture and must not outlive it.
    LLMCaller caller()
    {
        LLMCaller::Services services;
        services.anthropicBaseURL = cloud.baseUrl();
        services.openAIBaseURL = cloud.baseUrl();
        services.session.caFile = cloud.caFile();
        services.bridge = &bridge;
        services.usage = &usage;
        services.isCloudModelName = cloudPrefix;
        return LLMCaller(std::move(services));
    }

    LLMCaller::Request request(std::optional<std::string> model)
    {
        LLMCaller::Request made;
        made.system = "be brief";
        made.user = "hello";
        made.model = std::move(model);
        made.ollamaBaseURL = ollama.baseUrl();
        made.timeoutSeconds = 5;
        made.source = "unit-test";
        return made;
    }

    // Returns -1 when the source has no row. A cost is not negative, so this keeps "nothing was
    // recorded" apart from "recorded at zero cost".
    double recordedFor(std::string_view source)
    {
        for (const auto& row : usage.costBySource({}))
            if (row.source == source)
                return row.costUSD;
        return -1;
    }

    // Declaration order matters: the store opens a file inside temp, so temp must be built first,
    // and in reverse order the store is destroyed before the folder.
    test::TempDir temp;
    usage::UsageStore usage;
    TestHttpServer ollama;
    TestHttpServer cloud { Transport::tls };
    LLMBridgeRegistry bridge;
};

TEST_F(LLMCallerTest, ClaudeModelGoesToTheMessagesAPIAndIsRecorded)
{
    // One million input tokens and no output tokens make the recorded cost equal to the input
    // price per million, which is the 3.0 checked below.
    cloud.reply("POST", "/v1/messages",
        jsonReply({ { "content", nlohmann::json::array({ { { "type", "text" }, { "text", "hi there" } } }) },
            { "usage", { { "input_tokens", 1000000 }, { "output_tokens", 0 } } } }));
    auto keyed = request("claude-sonnet-4-6");
    keyed.keys.anthropic = "sk-ant";
    // Longer than the cloud prompt limit, so the size check on the sent content shows that the
    // text was cut to exactly that limit.
    keyed.user = std::string(40'000, 'x');

    EXPECT_EQ(caller().call(keyed), "hi there");

    auto sent = cloud.requests().at(0);
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant");
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    auto body = nlohmann::json::parse(sent.body);
    EXPECT_EQ(body["model"], "claude-sonnet-4-6");
    EXPECT_EQ(body["system"], "be brief");
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().size(), LLMCaller::cloudPromptCharacters);
    EXPECT_DOUBLE_EQ(recordedFor("unit-test"), 3.0);
    EXPECT_TRUE(ollama.requests().empty());
}

TEST_F(LLMCallerTest, FailedCloudCallByNameIsFinalAndRecordsNothing)
{
    cloud.reply("POST", "/v1/messages", jsonReply({ { "error", "overloaded" } }, 529));
    // This handler would answer if asked. The empty result below therefore proves that a failed
    // cloud call does not fall through to the bridge.
    bridge.registerHandler([](const std::string&, const std::string&) { return std::optional<std::string>("bridged"); });
    auto keyed = request("claude-sonnet-4-6");
    keyed.keys.anthropic = "sk-ant";

    EXPECT_EQ(caller().call(keyed), "");
    EXPECT_TRUE(ollama.requests().empty());
    EXPECT_EQ(recordedFor("unit-test"), -1);
}

TEST_F(LLMCallerTest, GptModelGoesToChatCompletionsWithTheKeyAsBearer)
{
    cloud.reply("POST", "/v1/chat/completions",
        jsonReply({ { "choices", nlohmann::json::array({ { { "message", { { "content", "from openai" } } } } }) },
            { "usage", { { "prompt_tokens", 10 }, { "completion_tokens", 5 } } } }));
    // The mixed-case name must still reach the OpenAI route.
    auto keyed = request("GPT-4o");
    keyed.keys.openai = "sk-oa";

    EXPECT_EQ(caller().call(keyed), "from openai");
    auto sent = cloud.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-oa");
    auto body = nlohmann::json::parse(sent.body);
    EXPECT_EQ(body["messages"][0], nlohmann::json({ { "role", "system" }, { "content", "be brief" } }));
    EXPECT_FALSE(body.contains("max_tokens"));
}

TEST_F(LLMCallerTest, GptOssStaysOnTheLocalServerEvenWithAnOpenAIKey)
{
    ollama.reply("POST", "/api/generate", jsonReply({ { "response", "local answer" } }));
    auto keyed = request("gpt-oss:20b");
    keyed.keys.openai = "sk-oa";

    EXPECT_EQ(caller().call(keyed), "local answer");
    EXPECT_TRUE(cloud.requests().empty());
    EXPECT_EQ(nlohmann::json::parse(ollama.requests().at(0).body)["model"], "gpt-oss:20b");
}

TEST_F(LLMCallerTest, NothingReachableAnswersEmptyAfterOneListingAndTheFallbackModel)
{
    // No reply is scripted and no bridge handler is registered, so the listing yields nothing, yet
    // one generate request still goes out with the fallback model.
    EXPECT_EQ(caller().call(request(std::nullopt)), "");
    EXPECT_EQ(countTo(ollama, "/api/tags"), 1u);
    ASSERT_EQ(countTo(ollama, "/api/generate"), 1u);
    EXPECT_EQ(nlohmann::json::parse(ollama.requests().back().body)["model"], "qwen2.5:7b");

    auto preferLocal = request(std::nullopt);
    preferLocal.preferLocal = true;
    EXPECT_EQ(caller().call(preferLocal), "");
    // The count is cumulative: one listing from the first call plus two from the local-first call.
    EXPECT_EQ(countTo(ollama, "/api/tags"), 3u);
}

TEST_F(LLMCallerTest, EmptyLocalReplyMovesOnToTheBridgeAndEmptyKeysCountAsNone)
{
    ollama.reply("GET", "/api/tags", jsonReply(tags({ "llama3.1:8b" })));
    ollama.reply("POST", "/api/generate", jsonReply({ { "response", "" } }));
    // Shared ownership lets the handler kept by the registry and the test see the same counter.
    // The handler answers "" first and "bridged" second, so an empty bridge answer must also count
    // as no answer.
    auto calls = std::make_shared<int>(0);
    bridge.registerHandler([calls](const std::string&, const std::string&) {
        ++*calls;
        return std::optional<std::string>(*calls == 1 ? "" : "bridged");
    });
    auto keyless = request("claude-sonnet-4-6");
    // The keys are present but empty. The cloud server must see no request, even though the model
    // name has a cloud prefix.
    keyless.keys = { std::string(), std::string() };
    keyless.preferLocal = true;

    EXPECT_EQ(caller().call(keyless), "bridged");
    EXPECT_EQ(*calls, 2);
    EXPECT_TRUE(cloud.requests().empty());
    // Step 9 asks for the caller's model exactly as given.
    EXPECT_EQ(nlohmann::json::parse(ollama.requests().back().body)["model"], "claude-sonnet-4-6");
}

TEST_F(LLMCallerTest, PickModelPrefersTheListAndNeverAnEmbeddingModel)
{
    struct Case {
        std::initializer_list<std::string> installed;
        std::optional<std::string> expected;
    };
    // In the first case the installed "Qwen2.5:7B" matches without regard to case and the
    // lower-case spelling comes back. With nothing but embedding models installed the result is
    // nullopt, not a model that cannot chat.
    for (const auto& [installed, expected] : std::initializer_list<Case> {
             { { "Qwen2.5:7B", "nomic-embed-text" }, "qwen2.5:7b" },
             { { "nomic-embed-text", "mxbai-embed-large" }, std::nullopt },
             { { "mxbai-embed-large", "phi4:latest", "tinyllama" }, "phi4:latest" },
         }) {
        ollama.reply("GET", "/api/tags", jsonReply(tags(installed)));
        EXPECT_EQ(caller().pickModel(ollama.baseUrl(), LLMCaller::defaultPreferredModels()), expected);
    }
    // Here "models" is a string instead of an array, which must read as an empty list and not
    // throw.
    ollama.reply("GET", "/api/tags", jsonReply({ { "models", "none" } }));
    EXPECT_TRUE(caller().listOllamaModels(ollama.baseUrl()).empty());
}

} // namespace
} // namespace kiv::llm
