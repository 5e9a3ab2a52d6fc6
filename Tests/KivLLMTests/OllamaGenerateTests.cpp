/*
 * Sends one generate request repeatedly to a scripted server and checks the JSON body it carries,
 * the answer text, and the failure kind for each sort of bad reply. The request object is reused
 * and changed along the way, so later steps inherit what earlier ones set.
 */
#include "KivLLM/OllamaGenerate.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

namespace kiv::llm::test {
namespace {

TEST(OllamaGenerateTest, TheBodyCarriesTheOptionalFieldsAndEachCallerChoosesItsStatusRule)
{
    kiv::test::TestHttpServer server;
    // Status 201 is a success but not 200, so this single reply is accepted by any2xx and refused
    // by only200.
    server.reply("POST", "/api/generate", { .status = 201, .body = R"({"response":"[1]","done":true})" });
    GenerateRequest request { .baseURL = server.baseUrl(), .model = "qwen2.5:7b", .prompt = "hi", .format = "json",
        .options = nlohmann::json { { "temperature", 0.3 }, { "num_predict", 800 } }, .timeoutSeconds = 5 };
    struct Case {
        GenerateStatusRule rule;
        bool answered;
    };
    for (auto [rule, answered] : { Case { GenerateStatusRule::any2xx, true }, Case { GenerateStatusRule::only200, false } }) {
        request.statusRule = rule;
        auto answer = ollamaGenerate(request, {});
        EXPECT_EQ(answer.has_value(), answered);
        if (answer)
            EXPECT_EQ(*answer, "[1]");
        else
            EXPECT_EQ(answer.error().kind, GenerateFailure::Kind::refusedStatus);
    }
    // The status rule is applied to the reply and does not appear in the body, so checking the
    // first request is enough.
    auto body = nlohmann::json::parse(server.requests().front().body);
    EXPECT_EQ(body, (nlohmann::json { { "model", "qwen2.5:7b" }, { "prompt", "hi" }, { "stream", false }, { "format", "json" },
                        { "options", { { "temperature", 0.3 }, { "num_predict", 800 } } } }));

    // A server error's body is no answer, whatever it holds.
    server.reply("POST", "/api/generate", { .status = 500, .body = R"({"response":"[2]","done":true})" });
    auto refused = ollamaGenerate(request, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, GenerateFailure::Kind::refusedStatus);

    // The request still carries only200 from the loop's last turn, so this reply's default status
    // has to pass that rule before the body is looked at. The key exists but holds a number, which
    // counts as a missing response.
    server.reply("POST", "/api/generate", { .body = R"({"response":7})" });
    auto wrongType = ollamaGenerate(request, {});
    ASSERT_FALSE(wrongType);
    EXPECT_EQ(wrongType.error().kind, GenerateFailure::Kind::missingResponse);

    server.reply("POST", "/api/generate", { .body = "<html>busy</html>" });
    auto notJSON = ollamaGenerate(request, {});
    ASSERT_FALSE(notJSON);
    EXPECT_EQ(notJSON.error().kind, GenerateFailure::Kind::notJSON);

    // Fails on the address itself, whatever the server has scripted.
    request.baseURL = "not a url";
    auto invalid = ollamaGenerate(request, {});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, GenerateFailure::Kind::invalidURL);
}

} // namespace
} // namespace kiv::llm::test
