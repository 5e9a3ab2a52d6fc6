/*
 * Checks how a worker prompt gets its answer: from a local model server over HTTP, from a bridge
 * handler when the server yields nothing usable, or not at all. Each test builds a WorkerFixture,
 * which holds the scripted server, the bridge registry and the log, and takes from it a WorkerLLM
 * wired to them. The server keeps its requests and the handler keeps its user prompts, so a test
 * can tell which backend was asked and with what.
 */
#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivMemory/Router/WorkerLLM.h"
#include "RouterTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memory::test {
namespace {

struct WorkerFixture {
    kiv::test::TestHttpServer ollama;
    llm::LLMBridgeRegistry bridge;
    LogLines log;
    std::vector<std::string> bridged;

    void answerBridge(std::optional<std::string> answer)
    {
        // The handler captures this and its own copy of the answer, so the fixture has to outlive
        // calls made through the bridge.
        bridge.registerHandler([this, answer](const std::string& system, const std::string& user) {
            EXPECT_EQ(system, "");
            bridged.push_back(user);
            return answer;
        });
    }

    WorkerLLM worker(std::string baseURL, OllamaTagsCache* tags = nullptr)
    {
        return WorkerLLM({ std::move(baseURL), &bridge, tags, {}, log.sink() });
    }

    std::size_t generateRequests() const
    {
        std::size_t count = 0;
        // Counting by target keeps requests to other paths, such as a probe, out of the number.
        for (const auto& request : ollama.requests())
            count += request.target == "/api/generate";
        return count;
    }
};

TEST(WorkerLLM, AsksTheLocalModelWithTheWorkerOptions)
{
    WorkerFixture fixture;
    fixture.answerBridge("from the bridge");
    fixture.ollama.reply("POST", "/api/generate", ollamaGenerateReply(""));
    auto worker = fixture.worker(fixture.ollama.baseUrl());

    EXPECT_EQ(worker.generate("summarise", "qwen2.5:7b", "JSON", ProbeOllama::no, "Digest"), "") << "an empty local answer is an answer";
    EXPECT_TRUE(fixture.bridged.empty());
    auto body = nlohmann::json::parse(fixture.ollama.requests().back().body);
    // The whole body is compared, so an added or missing option fails too.
    EXPECT_EQ(body, (nlohmann::json { { "model", "qwen2.5:7b" }, { "prompt", "summarise" }, { "stream", false }, { "keep_alive", "30m" }, { "format", "JSON" },
                        { "options", { { "temperature", 0.1 }, { "num_predict", 2048 }, { "num_ctx", 8192 } } } }));

    worker.generate("plain", "qwen2.5:7b", std::nullopt, ProbeOllama::no, "Digest");
    EXPECT_FALSE(nlohmann::json::parse(fixture.ollama.requests().back().body).contains("format"));
}

TEST(WorkerLLM, FallsBackToTheBridgeWhenTheLocalModelGivesNothing)
{
    WorkerFixture fixture;
    fixture.answerBridge("from the bridge");
    auto worker = fixture.worker(fixture.ollama.baseUrl());
    // Three ways to be unusable: an error status with a well-formed body, a body that is not JSON,
    // and JSON without a response field.
    for (const auto& reply : std::vector<kiv::test::ScriptedReply> {
             { 500, {}, "{\"response\":\"no\"}" }, { 200, {}, "not json" }, { 200, {}, "{\"done\":true}" } }) {
        fixture.ollama.reply("POST", "/api/generate", reply);
        EXPECT_EQ(worker.generate("p", "m", std::nullopt, ProbeOllama::no, "Tagger"), "from the bridge") << reply.body;
    }
    EXPECT_EQ(fixture.log.count("[Tagger] answered through the model bridge: the local model server gave no usable answer"), 3U);

    EXPECT_EQ(worker.generate("p", std::nullopt, "json", ProbeOllama::no, "Tagger"), "from the bridge");
    // The spelling of the format counts: "json" appends the instruction to the bridged prompt,
    // while "JSON" in the next call leaves it as "p".
    EXPECT_EQ(fixture.bridged.back(), "p" + std::string(WorkerLLM::kJSONInstruction));
    worker.generate("p", std::nullopt, "JSON", ProbeOllama::no, "Tagger");
    EXPECT_EQ(fixture.bridged.back(), "p");
    EXPECT_EQ(fixture.generateRequests(), 3U) << "no model name, no local request";
}

TEST(WorkerLLM, ProbingADownServerGoesStraightToTheBridge)
{
    WorkerFixture fixture;
    fixture.answerBridge("bridged");
    // Only the tags cache points at a dead address; the worker's own server is up. Zero generate
    // requests therefore come from the probe and not from a failed post.
    OllamaTagsCache tags({ kServerDownURL, {} });
    auto worker = fixture.worker(fixture.ollama.baseUrl(), &tags);
    EXPECT_EQ(worker.generate("p", "m", std::nullopt, ProbeOllama::yes, "Goals"), "bridged");
    EXPECT_EQ(fixture.generateRequests(), 0U);
}

TEST(WorkerLLM, NoBackendGivesNothingWithOneWarning)
{
    WorkerFixture fixture;
    auto worker = fixture.worker(kServerDownURL);
    EXPECT_EQ(worker.generate("p", "m", std::nullopt, ProbeOllama::no, "Digest"), std::nullopt);
    EXPECT_EQ(fixture.log.count("[Digest] distillation skipped: no LLM backend available"), 1U);

    fixture.answerBridge("");
    EXPECT_EQ(worker.generate("p", std::nullopt, std::nullopt, ProbeOllama::no, "Digest"), std::nullopt) << "an empty bridge answer is nothing";
    EXPECT_EQ(fixture.log.count("distillation skipped"), 2U);

    fixture.answerBridge("cloud answer");
    // The callback returning true switches on local-only mode. The bridge could answer here, so
    // nullopt shows it was not used.
    WorkerLLM localOnly({ kServerDownURL, &fixture.bridge, nullptr, [] { return true; }, fixture.log.sink() });
    EXPECT_EQ(localOnly.generate("private", std::nullopt, std::nullopt, ProbeOllama::no, "Digest"), std::nullopt)
        << "local-only mode keeps the prompt off the bridge";
}

} // namespace
} // namespace kiv::memory::test
