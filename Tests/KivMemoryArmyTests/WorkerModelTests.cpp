/*
 * Checks how a background memory pass gets its answer from a model. A query goes to the local
 * model server first and turns to the registered bridge only when the caller allows it and
 * local-only mode is off. The later cases cover which model is used: the resolver maps a worker
 * role to an installed candidate and remembers it, while a query given the server's list swaps a
 * missing model for a listed one. A fake HTTP server plays the model server, and the log lines are
 * compared too, because their level and number are part of what is promised.
 */
#include "ArmyTestSupport.h"

#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace kiv::memory::test {
namespace {

// One prompt pair as the bridge handler received it, copied so that it can be checked after the
// call is over.
struct BridgeCall {
    std::string system;
    std::string user;
};

// Queries made here hold pointers and callbacks into the fixture's bridge, flag and log, so none
// may outlive the test that made it.
class WorkerModelQueryTest : public ::testing::Test {
protected:
    WorkerModelQuery makeQuery(const std::string& baseURL, bool withBridge = true)
    {
        // Local-only mode goes in as a callback and not as a value, so the query reads the
        // fixture's flag instead of a copy taken here.
        return WorkerModelQuery({ baseURL, withBridge ? &bridge : nullptr, [this] { return localOnly.load(); }, log.sink() });
    }

    void registerBridge(std::optional<std::string> answer)
    {
        // The answer is captured by value because the handler outlives this call. An empty
        // optional plays a bridge that is registered but has nothing to say.
        bridge.registerHandler([this, answer](const std::string& system, const std::string& user) {
            // Calls are recorded under a lock, so the handler may run on another thread than the
            // test's.
            std::lock_guard lock(callsMutex);
            bridgeCalls.push_back({ system, user });
            return answer;
        });
    }

    FakeModelServer ollama;
    llm::LLMBridgeRegistry bridge;
    RecordedLog log;
    std::atomic<bool> localOnly { false };
    std::mutex callsMutex;
    std::vector<BridgeCall> bridgeCalls;
};

TEST_F(WorkerModelQueryTest, SendsOneNonStreamingGenerateRequestWithTheWorkerOptions)
{
    ollama.serveGenerate("the answer");
    auto query = makeQuery(ollama.server.baseUrl());

    // The two calls differ in the format argument, which lets the bodies below show the key both
    // present and absent.
    EXPECT_EQ(query.queryOllama("qwen2.5:7b", "extract this", "json", BridgeFallback::notAllowed), "the answer");
    EXPECT_EQ(query.queryOllama("qwen2.5:7b", "summarise", std::nullopt, BridgeFallback::notAllowed), "the answer");

    auto bodies = ollama.generateBodies();
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[0]["model"], "qwen2.5:7b");
    EXPECT_EQ(bodies[0]["prompt"], "extract this");
    EXPECT_EQ(bodies[0]["stream"], false);
    EXPECT_EQ(bodies[0]["keep_alive"], "30m");
    // Comparing the whole object also catches an option that was added, not just one that changed.
    EXPECT_EQ(bodies[0]["options"], (nlohmann::json { { "temperature", 0.1 }, { "num_predict", 512 }, { "num_ctx", 8192 } }));
    EXPECT_EQ(bodies[0]["format"], "json");
    // Without a format the key has to be missing altogether; a null value would fail here.
    EXPECT_FALSE(bodies[1].contains("format"));
    auto request = ollama.server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(WorkerModelQueryTest, AnUnusableLocalReplyGoesToTheBridgeOnlyWhenAllowed)
{
    registerBridge("from the bridge");
    // Four ways to be unusable: an empty answer, a body that is no JSON, a response that is a
    // number, and a well-formed body under HTTP 500. The last shows that the status counts even
    // when the text could be read.
    const std::vector<kiv::test::ScriptedReply> unusable {
        generateReply(""),
        { 200, {}, "not json" },
        { 200, {}, R"({"response": 42})" },
        { 500, {}, R"({"response": "server error text"})" },
    };
    for (const auto& reply : unusable) {
        ollama.server.reply("POST", "/api/generate", reply);
        auto query = makeQuery(ollama.server.baseUrl());
        // The same reply is tried under both settings: without permission the caller gets nothing,
        // with it the bridge's answer.
        EXPECT_EQ(query.queryOllama("m", "p", std::nullopt, BridgeFallback::notAllowed), std::nullopt) << reply.body;
        EXPECT_EQ(query.queryOllama("m", "p", std::nullopt, BridgeFallback::allowed), "from the bridge") << reply.body;
    }
    // Each reply was queried twice, yet the bridge was called once per reply, so the calls without
    // permission never reached it. The log line is counted the same way: four replies, four lines.
    EXPECT_EQ(bridgeCalls.size(), unusable.size());
    EXPECT_EQ(log.countContaining("[ZuVUraz] answered through the model bridge: the local model server gave no usable answer"), unusable.size());
}

TEST_F(WorkerModelQueryTest, TheBridgeGetsTheJSONInstructionOnlyForLowerCaseJSON)
{
    registerBridge("{}");
    // With the server down, each of the three calls ends at the bridge, where the prompt can be
    // read back.
    auto query = makeQuery(kServerDown);

    query.queryOllama("m", "prompt", "json", BridgeFallback::allowed);
    query.queryOllama("m", "prompt", "JSON", BridgeFallback::allowed);
    query.queryOllama("m", "prompt", std::nullopt, BridgeFallback::allowed);

    ASSERT_EQ(bridgeCalls.size(), 3U);
    EXPECT_EQ(bridgeCalls[0].system, "");
    // The instruction is appended to the user prompt after a blank line, and the system prompt
    // stays empty. "JSON" in capitals leaves the prompt as it was, so the comparison is exact
    // about case.
    EXPECT_EQ(bridgeCalls[0].user, "prompt\n\nReturn ONLY valid JSON. No prose, no markdown fences, no explanation. JSON only.");
    EXPECT_EQ(bridgeCalls[1].user, "prompt");
    EXPECT_EQ(bridgeCalls[2].user, "prompt");
}

// A server nothing answers for is the program's one outage line, told by
// whichever part meets it first; the skipped pass says so only at debug, as
// each later pass that meets the outage does.
TEST_F(WorkerModelQueryTest, WithoutServerOrBridgeTheSkipIsADebugLineBesideTheOneOutageLine)
{
    // A server of its own: the outage's record is the process's.
    const std::string downURL = std::string(kServerDown) + "/worker-outage";
    // Declared before the query, whose log callback writes here by reference, so it is still alive
    // when the query is destroyed.
    std::vector<std::pair<ArmyLogLevel, std::string>> lines;
    WorkerModelQuery query({ downURL, nullptr, {}, [&](ArmyLogLevel level, std::string_view, std::string_view message) {
        lines.emplace_back(level, message);
    } });

    // Capture has to start before the first query, since that is the call that may meet the outage
    // and write the process's line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(query.queryOllama("m", "p", "json", BridgeFallback::allowed), std::nullopt);
    EXPECT_EQ(query.queryOllama("m", "p", "json", BridgeFallback::allowed), std::nullopt);
    const auto processLog = testing::internal::GetCapturedStderr();

    // Two skipped passes give two lines through the query's own log, both at debug. The warning
    // goes to stderr by a separate path and is checked below.
    ASSERT_EQ(lines.size(), 2U);
    for (const auto& [level, message] : lines) {
        EXPECT_EQ(level, ArmyLogLevel::debug) << message;
        EXPECT_EQ(message, "distillation skipped: no LLM backend available (the local model server does not answer)");
    }
    EXPECT_TRUE(query.serverAway());
    // Equal first and last positions mean at most one warning for the two calls; the next check
    // makes sure that the outage line was written.
    EXPECT_EQ(processLog.find("[Brain.WARN]"), processLog.rfind("[Brain.WARN]")) << processLog;
    EXPECT_NE(processLog.find(" does not answer (the memory's background work: nothing answers)"), std::string::npos) << processLog;
}

// The program's quit cancels the call in flight: no fault of the model
// server's, so nothing warns, and nothing routes around it to the bridge.
TEST_F(WorkerModelQueryTest, AQuitDuringTheCallEndsItQuietlyWithoutTheBridge)
{
    registerBridge("from the bridge");
    auto shutdown = http::CancellationToken::create();
    std::promise<void> released;
    // A shared future can be copied into the handler, which a plain future, being move-only, does
    // not allow.
    std::shared_future<void> release = released.get_future().share();
    // Cancelling from inside the handler guarantees that the request has reached the server and is
    // in flight. The wait then holds the reply back, so the call can only end through the
    // cancellation and not through an answer that came first.
    ollama.serveGenerate([shutdown, release](const kiv::test::ReceivedRequest&) {
        shutdown->cancel();
        release.wait();
        return kiv::test::ScriptedReply { .body = R"({"response":"too late"})" };
    });
    std::mutex linesMutex;
    std::vector<std::pair<ArmyLogLevel, std::string>> lines;
    WorkerModelQuery query({ ollama.server.baseUrl(), &bridge, {}, [&](ArmyLogLevel level, std::string_view, std::string_view message) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(level, message);
    }, shutdown });

    // The fallback is allowed and a bridge is registered, so an empty bridge log below can only
    // come from the cancellation.
    auto answer = query.generate({ .model = "m", .prompt = "p", .limits = { WorkerModelQuery::kMaxReplyBytes, 30, 40 } },
        { .tag = "Distill", .subsystem = "Distillation", .requestFailurePrefix = "Ollama request failed: " }, BridgeFallback::allowed);
    // Must follow the call: released earlier, the reply could race the cancellation, and never
    // released, the server's handler would go on waiting.
    released.set_value();

    EXPECT_EQ(answer, std::nullopt);
    EXPECT_TRUE(bridgeCalls.empty());
    std::lock_guard lock(linesMutex);
    // One debug line and nothing else: neither a failed request nor a fallback is reported for a
    // quit.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].first, ArmyLogLevel::debug);
    EXPECT_EQ(lines[0].second, "pass ended by the quit");
}

TEST_F(WorkerModelQueryTest, ABridgeThatAnswersNothingLogsTheSkip)
{
    registerBridge(std::nullopt);
    // Both ways to an answer fail here: the server is down and the bridge returns an empty
    // optional. The pass then ends with the same skip message as when no bridge exists.
    auto query = makeQuery(kServerDown);

    EXPECT_EQ(query.queryOllama("m", "p", std::nullopt, BridgeFallback::allowed), std::nullopt);
    EXPECT_EQ(log.countContaining("distillation skipped: no LLM backend available"), 1U);
}

TEST_F(WorkerModelQueryTest, LocalOnlyModeKeepsWorkerPromptsOffTheBridge)
{
    registerBridge("cloud answer");
    // The bridge is registered and the call allows the fallback, so the flag alone keeps the
    // prompt back.
    localOnly = true;
    auto query = makeQuery(kServerDown);

    EXPECT_EQ(query.queryOllama("m", "my memories", std::nullopt, BridgeFallback::allowed), std::nullopt);

    EXPECT_TRUE(bridgeCalls.empty());
    // The withheld fallback leaves its own line, which tells this case apart from a bridge that
    // had no answer.
    EXPECT_TRUE(log.contains("bridge fallback withheld: local-only mode is on"));
}

TEST_F(WorkerModelQueryTest, AReplyOverFiveMebibytesCountsAsAFailedFetch)
{
    registerBridge("bridge");
    // The answer text alone is as long as the limit, so the JSON around it takes the whole reply
    // over.
    std::string huge(WorkerModelQuery::kMaxReplyBytes, 'x');
    ollama.serveGenerate(huge);
    auto query = makeQuery(ollama.server.baseUrl());

    EXPECT_EQ(query.queryOllama("m", "p", std::nullopt, BridgeFallback::notAllowed), std::nullopt);
    // An oversized reply is treated like a failed request, so it may still go to the bridge.
    EXPECT_EQ(query.queryOllama("m", "p", std::nullopt, BridgeFallback::allowed), "bridge");
}

TEST_F(WorkerModelQueryTest, AChatRequestReadsTheMessageAndFallsBackWithTheCallersPrompt)
{
    ollama.server.reply("POST", "/api/chat",
        { 200, { { "Content-Type", "application/json" } }, R"({"message": {"role": "assistant", "content": "[\"a fact\"]"}, "done": true})" });
    // A chat carries a list of messages while the bridge takes plain text, so the caller supplies
    // the bridge's wording separately in bridgePrompt.
    ChatRequest request { .model = "llama3.2:3b",
        .messages = { { { "role", "system" }, { "content", "extract" } }, { { "role", "user" }, { "content", "notes" } } },
        .options = { { "temperature", 0.2 } },
        .limits = { 1024, 5, 5 },
        .bridgePrompt = "extract\n\nnotes" };
    // These strings come back in the log: the tag in brackets, and the prefix in front of the
    // reason for the failure.
    ModelCaller caller { "ZuZ·Reflect", "ZuZ·Reflect", "RadazurReflect: extraction call failed, trying Zuraziru: " };

    EXPECT_EQ(makeQuery(ollama.server.baseUrl()).chat(request, caller, BridgeFallback::allowed), R"(["a fact"])");
    auto sent = nlohmann::json::parse(ollama.server.requests().back().body);
    // Equality of the whole body shows that the limits and the bridge prompt stay on this side and
    // are not sent to the server.
    EXPECT_EQ(sent, (nlohmann::json { { "model", "llama3.2:3b" }, { "messages", request.messages }, { "stream", false }, { "options", request.options } }));

    // Registered only now, after the first chat was answered locally, so the one recorded call
    // belongs to the query against the server that is down.
    registerBridge("from the bridge");
    EXPECT_EQ(makeQuery(kServerDown).chat(request, caller, BridgeFallback::allowed), "from the bridge");
    ASSERT_EQ(bridgeCalls.size(), 1U);
    EXPECT_EQ(bridgeCalls[0].user, "extract\n\nnotes");
    EXPECT_TRUE(log.contains("[ZuZ·Reflect] RadazurReflect: extraction call failed, trying Zuraziru: SafeFetch"));
    EXPECT_TRUE(log.contains("[ZuZ·Reflect] answered through the model bridge: the local model server gave no usable answer"));

    // A base URL that is no URL is not an outage: nothing goes to the bridge.
    EXPECT_EQ(makeQuery("not a url").chat(request, caller, BridgeFallback::allowed), std::nullopt);
    // Still the one call from the step before.
    EXPECT_EQ(bridgeCalls.size(), 1U);
}

// Members are built in the order they are declared, and that order matters: the tags cache needs
// the server's address, and the resolver reads through the cache. The clock is a plain field that
// moves only in forgetListing, so no test has to sleep for a listing to expire.
class WorkerModelResolverTest : public ::testing::Test {
protected:
    WorkerModelResolverTest()
        : tags({ ollama.server.baseUrl(), [this] { return clock; } })
        , resolver([this] { return tags.modelNames(); })
    {
    }

    // Moves past the tags cache's reuse time, so the next listing asks the server.
    void forgetListing() { clock += OllamaTagsCache::ttl + std::chrono::seconds(1); }

    FakeModelServer ollama;
    std::chrono::steady_clock::time_point clock {};
    OllamaTagsCache tags;
    WorkerModelResolver resolver;
};

TEST_F(WorkerModelResolverTest, AnswersTheListNameOfTheFirstInstalledCandidate)
{
    // The installed name carries a longer suffix than the candidate "gemma4:e4b". The resolver
    // returns the candidate's spelling, not the installed one, and gives nothing for a role with
    // no matching candidate.
    ollama.serveTags({ "gemma4:e4b-it-q8_0" });

    EXPECT_EQ(resolver.resolve(WorkerRole::retrieval), "gemma4:e4b");
    EXPECT_EQ(resolver.resolve(WorkerRole::extraction), "gemma4:e4b");
    EXPECT_EQ(resolver.resolve(WorkerRole::code), std::nullopt);
}

TEST_F(WorkerModelResolverTest, PriorityFollowsTheListNotTheInstalledOrder)
{
    // "qwen2.5:7b" is installed first but loses to "mistral-small:24b", which stands earlier in
    // the extraction list. The code candidate has no tag and still matches the installed
    // ":latest".
    ollama.serveTags({ "qwen2.5:7b", "qwen3-coder-next:latest", "mistral-small:24b" });

    EXPECT_EQ(resolver.resolve(WorkerRole::extraction), "mistral-small:24b");
    EXPECT_EQ(resolver.resolve(WorkerRole::code), "qwen3-coder-next");
}

TEST_F(WorkerModelResolverTest, TheCandidateMustBeAWholePrefix)
{
    ollama.serveTags({ "qwen2.5:32b" });

    EXPECT_EQ(resolver.resolve(WorkerRole::voice), std::nullopt); // "qwen2.5:3b" is a voice candidate, "qwen2.5:32b" is not
    EXPECT_EQ(resolver.resolve(WorkerRole::extraction), "qwen2.5:32b");
}

TEST_F(WorkerModelResolverTest, MissesAreNotRememberedAndHitsAreUntilInvalidated)
{
    ollama.serveTags({});
    for (auto role : allWorkerRoles)
        EXPECT_EQ(resolver.resolve(role), std::nullopt) << rawValue(role);

    ollama.serveTags({ "qwen2.5:7b" });
    // Needed for the miss to be retried: within the cache's reuse time the resolver would be
    // handed the empty list again.
    forgetListing();
    EXPECT_EQ(resolver.resolve(WorkerRole::repair), "qwen2.5:7b");

    ollama.serveTags({ "gemma4:e4b" });
    forgetListing();
    // The listing has expired and the model is gone from the server, yet the old answer stays. A
    // hit is kept by the resolver itself, so a fresh listing does not change it.
    EXPECT_EQ(resolver.resolve(WorkerRole::repair), "qwen2.5:7b");

    // Drops the remembered hit. The next resolve asks for the list, which has expired by now, and
    // finds the new model.
    resolver.invalidate();
    EXPECT_EQ(resolver.resolve(WorkerRole::repair), "gemma4:e4b");
}

TEST_F(WorkerModelResolverTest, AServerThatIsDownResolvesNothing)
{
    OllamaTagsCache down({ kServerDown });
    WorkerModelResolver offline([&] { return down.modelNames(); });

    EXPECT_EQ(offline.resolve(WorkerRole::chat), std::nullopt);
    // The priority list is static and does not depend on a server, so it can be read even when
    // nothing resolves.
    EXPECT_EQ(WorkerModelResolver::priorityList(WorkerRole::extraction).front(), "mistral-small:24b");
    EXPECT_EQ(WorkerModelResolver::priorityList(WorkerRole::extraction).size(), 10U);
}

// Every pass names the model it was made for; the server's list decides
// what it runs on, said once, and with no chat model nothing is sent and
// the model to pull is said once.
class WorkerModelChoiceTest : public ::testing::Test {
protected:
    WorkerModelQuery makeQuery()
    {
        // The bridge is null in these tests, so a pass that the model server cannot serve has
        // nowhere else to go.
        WorkerModelQuery::Options options { ollama.server.baseUrl(), nullptr, {}, [this](ArmyLogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(level, "[" + std::string(subsystem) + "] " + std::string(message));
        } };
        // Giving the query a model list is what turns on the choice under test; the other fixture
        // leaves it out and its model names are sent as given.
        options.installedModels = [this] { return tags.modelNames(); };
        // A simple rule is enough for the names used here: anything containing "embed" cannot
        // serve as a chat model.
        options.isEmbeddingModel = [](std::string_view name) { return name.find("embed") != std::string_view::npos; };
        return WorkerModelQuery(std::move(options));
    }

    // The lines a person reads: every level but debug.
    std::vector<std::string> shownLines()
    {
        // Lines of the plain level are left out as well. The result is a copy, so the caller can
        // compare it without holding the lock.
        std::lock_guard lock(linesMutex);
        std::vector<std::string> shown;
        for (const auto& [level, line] : lines)
            if (level != ArmyLogLevel::debug && level != ArmyLogLevel::plain)
                shown.push_back(line);
        return shown;
    }

    FakeModelServer ollama;
    OllamaTagsCache tags { { ollama.server.baseUrl() } };
    std::mutex linesMutex;
    std::vector<std::pair<ArmyLogLevel, std::string>> lines;
};

TEST_F(WorkerModelChoiceTest, APassRunsOnAListedModelInPlaceOfOneTheServerHasNot)
{
    // "llama3.2:3b" is missing, so its passes must move. Of the two chat models listed,
    // "gemma4:26b" is taken although "qwen2.5:7b" comes first, so the server's order does not
    // decide.
    ollama.serveTags({ "qwen2.5:7b", "gemma4:26b", "nomic-embed-text:latest" });
    ollama.serveGenerate("the answer");
    auto query = makeQuery();

    EXPECT_EQ(query.queryOllama("llama3.2:3b", "reflect", "json", BridgeFallback::notAllowed), "the answer");
    EXPECT_EQ(query.queryOllama("llama3.2:3b", "reflect again", "json", BridgeFallback::notAllowed), "the answer");
    EXPECT_EQ(query.queryOllama("qwen2.5:7b", "extract", "json", BridgeFallback::notAllowed), "the answer");

    auto bodies = ollama.generateBodies();
    ASSERT_EQ(bodies.size(), 3U);
    EXPECT_EQ(bodies[0]["model"], "gemma4:26b") << "the first of the general preference the server lists";
    EXPECT_EQ(bodies[1]["model"], "gemma4:26b");
    EXPECT_EQ(bodies[2]["model"], "qwen2.5:7b") << "a listed model is the pass's own";
    // Two passes were moved, but the line appears once.
    EXPECT_EQ(shownLines(),
        std::vector<std::string> { "[Memory] The memory's passes made for llama3.2:3b run on gemma4:26b, which the model server has: "
                                   "llama3.2:3b is not installed" });
    EXPECT_EQ(query.modelChoice().modelFor("nomic-embed-text"), "nomic-embed-text") << "a name without a tag is its :latest";
}

TEST_F(WorkerModelChoiceTest, WithNoChatModelNothingIsSentAndTheModelToPullIsSaidOnce)
{
    // Only an embedding model is installed, so the list is not empty but holds no model that can
    // chat.
    ollama.serveTags({ "nomic-embed-text:latest" });
    ollama.serveGenerate("never asked");
    auto query = makeQuery();

    EXPECT_EQ(query.queryOllama("llama3.2:3b", "reflect", "json", BridgeFallback::allowed), std::nullopt);
    EXPECT_EQ(query.queryOllama("qwen2.5:32b", "dream", "json", BridgeFallback::allowed), std::nullopt);

    // The route was set up to answer, so an empty list of bodies means that the query stopped
    // before sending.
    EXPECT_TRUE(ollama.generateBodies().empty());
    // The two passes name different models and still share a single line.
    EXPECT_EQ(shownLines(),
        std::vector<std::string> { "[Memory] The memory's background passes wait for a chat model: the model server has none installed. "
                                   "`ollama pull llama3.2:3b` installs one, and the passes use it from then on" });
}

TEST_F(WorkerModelChoiceTest, ASkippedPassNamesWhatTheServerAnsweredInKivsWords)
{
    ollama.serveTags({ "qwen2.5:7b" });
    // The model is on the list, so the request is sent, and the refusal comes from the generate
    // call itself.
    ollama.server.reply("POST", "/api/generate", { 404, {}, R"({"error":"model 'qwen2.5:7b' not found"})" });
    auto query = makeQuery();

    EXPECT_EQ(query.queryOllama("qwen2.5:7b", "reflect", "json", BridgeFallback::allowed), std::nullopt);
    // The shown line carries the status in the program's own wording; the server's error text is
    // not repeated.
    EXPECT_EQ(shownLines(),
        std::vector<std::string> { "[ZuVUraz] the pass was skipped: the model server answered HTTP 404, and no other model backend is set up" });
}

} // namespace
} // namespace kiv::memory::test
