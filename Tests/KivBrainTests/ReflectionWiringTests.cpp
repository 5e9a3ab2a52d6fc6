// The reflect route as the running brain wires it: the fact sweep and the
// reflect pass over the brain's own memory index, fact engine and mention
// graph, asking the local model server the brain talks to, and the record
// of the last dream reflection kept across a relaunch.

#include "RunningBrain.h"

#include "KivMemory/Consolidation/MemoryReflection.h"
#include "KivMemory/Consolidation/RadazurReflect.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivMemory/MemoryStores.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kiv::brain::test {
namespace {

RunningBrain::Setup ownerSetupWithChatModel(std::function<void(RunningBrain&)> script)
{
    return { .localModels = { "llama3.2:3b" },
        .script = std::move(script),
        .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == "owner-token"; }; } };
}

kiv::test::ScriptedReply chatReplySaying(const std::string& content)
{
    return { 200, { { "Content-Type", "application/json" } },
        nlohmann::json { { "message", { { "role", "assistant" }, { "content", content } } }, { "done", true } }.dump() };
}

// The reflect pass's requests; the brain's other workers may ask the same server.
std::vector<nlohmann::json> reflectRequests(RunningBrain& running)
{
    std::vector<nlohmann::json> bodies;
    for (const auto& request : running.ollama.requests()) {
        if (request.target != "/api/chat")
            continue;
        auto body = nlohmann::json::parse(request.body);
        if (body["messages"][0]["content"] == memory::RadazurReflect::systemPrompt())
            bodies.push_back(std::move(body));
    }
    return bodies;
}

nlohmann::json reflect(RunningBrain& running, std::string_view query)
{
    auto answer = running.request("POST", "/v1/zuz/reflect" + std::string(query), {}, ownerHeader);
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return nlohmann::json::parse(answer.body);
}

void addMemories(RunningBrain& running, const std::vector<std::string>& texts)
{
    ASSERT_TRUE(running.waitForSeededLibrary());
    for (const auto& text : texts) {
        auto added = running.request("POST", "/v1/memory/add", nlohmann::json { { "text", text } }.dump(), ownerHeader);
        ASSERT_EQ(added.status, 200) << added.raw;
    }
}

TEST(ReflectionWiringTest, ReflectSweepsThenRestatesRecentMemoriesAsFacts)
{
    nlohmann::json facts = nlohmann::json::array({
        { { "category", "personal" }, { "subject", "user" }, { "predicate", "lives in" }, { "object", "Queens" }, { "confidence", 1.4 } },
        { { "category", "personal" }, { "subject", "user" }, { "predicate", "lives in" }, { "object", "Brooklyn" } },
    });
    RunningBrain running(ownerSetupWithChatModel([&](RunningBrain& brain) { brain.ollama.reply("POST", "/api/chat", chatReplySaying("```json\n" + facts.dump() + "\n```")); }));
    const std::string controlText = std::string("a form feed \f and a null ") + '\0' + " in one memory";
    addMemories(running, { "I moved from Queens", "Now I live in Brooklyn", controlText });

    auto answer = reflect(running, "?hours=1&maxObservations=3");

    EXPECT_EQ(answer["status"], "complete");
    EXPECT_EQ(answer["summary"], "No actions needed");
    EXPECT_EQ(answer["last_reflection"], "never");
    EXPECT_EQ(answer["facts_reviewed"], 0);
    const auto& consolidation = answer["consolidation"];
    EXPECT_EQ(consolidation["observationsConsidered"], 3);
    EXPECT_EQ(consolidation["factsExtracted"], 2);
    EXPECT_EQ(consolidation["factsWritten"], 2);
    EXPECT_EQ(consolidation["factsConflictClosed"], 1);
    EXPECT_EQ(consolidation["mentionsAdded"], 6);
    EXPECT_EQ(consolidation["model"], "gemma4:26b");
    ASSERT_EQ(consolidation["facts"].size(), 2U) << consolidation.dump();
    EXPECT_EQ(consolidation["facts"][0]["confidence"], 1.4);
    EXPECT_FALSE(consolidation["facts"][0].contains("priorValue"));
    EXPECT_EQ(consolidation["facts"][1]["priorValue"], "Queens");

    // The request is valid JSON whatever the memories hold.
    auto bodies = reflectRequests(running);
    ASSERT_EQ(bodies.size(), 1U);
    auto user = bodies[0]["messages"][1]["content"].get<std::string>();
    EXPECT_NE(user.find("  [1] " + controlText), std::string::npos) << user;
    EXPECT_NE(user.find("  [3] I moved from Queens"), std::string::npos) << user;

    auto& engine = *running.brain->context().memory->stores->zuz;
    EXPECT_EQ(engine.readActiveFacts("personal", time::Clock::now()), (std::map<std::string, std::string> { { "user::lives in", "Brooklyn" } }));
    // The listing holds what is true now, with the time it became so; the
    // superseded fact comes back only with the history, closed.
    auto stored = nlohmann::json::parse(running.request("GET", "/v1/zuz/facts", {}, ownerHeader).body);
    ASSERT_EQ(stored["facts"].size(), 1U) << stored.dump();
    EXPECT_EQ(stored["facts"][0]["value"], "Brooklyn");
    EXPECT_TRUE(stored["facts"][0]["validFrom"].is_string()) << stored.dump();
    EXPECT_TRUE(stored["facts"][0]["validTo"].is_null()) << stored.dump();
    auto history = nlohmann::json::parse(running.request("GET", "/v1/zuz/facts?history=true", {}, ownerHeader).body);
    ASSERT_EQ(history["facts"].size(), 2U) << history.dump();
    for (const auto& fact : history["facts"])
        EXPECT_EQ(fact["validTo"].is_string(), fact["value"] == "Queens") << history.dump();

    // An empty window asks the model nothing.
    EXPECT_EQ(reflect(running, "?maxObservations=0")["consolidation"]["observationsConsidered"], 0);
    EXPECT_EQ(reflect(running, "?hours=-1")["consolidation"]["observationsConsidered"], 0);
    EXPECT_EQ(reflectRequests(running).size(), 1U);
}

TEST(ReflectionWiringTest, AnEmptyOrMissingAnswerWritesNothingAndTheDreamDateSurvivesARelaunch)
{
    auto serverUp = std::make_shared<std::atomic<bool>>(true);
    RunningBrain running(ownerSetupWithChatModel([serverUp](RunningBrain& brain) {
        brain.ollama.handle("POST", "/api/chat", [serverUp](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
            if (!*serverUp)
                return { 500, {}, "model crashed" };
            return chatReplySaying("[]");
        });
        brain.ollama.reply("POST", "/api/generate", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", "{}" } }.dump() });
    }));
    addMemories(running, { "one", "two", "three" });

    auto empty = reflect(running, "?hours=1&maxObservations=3");
    EXPECT_EQ(empty["consolidation"]["factsExtracted"], 0);
    // A pass that learned nothing writes no line for the person.
    EXPECT_FALSE(running.log.contains("Learned "));
    // What the model made of the memories is not an INFO line.
    EXPECT_FALSE(running.log.contains("raw model output")) << running.log.output();
    EXPECT_FALSE(running.log.contains("[ZuZ·Reflect] distillation skipped"));

    // No model answering is a failed pass, said with its reason, not a clean one.
    *serverUp = false;
    auto refused = running.request("POST", "/v1/zuz/reflect?hours=1&maxObservations=3", {}, ownerHeader);
    EXPECT_EQ(refused.status, 502) << refused.raw;
    auto down = nlohmann::json::parse(refused.body, nullptr, false);
    EXPECT_EQ(down["status"], "failed");
    EXPECT_EQ(down["error"], "The model gemma4:26b gave no answer: start Ollama (or connect another model) and reflect again.") << down.dump();
    EXPECT_EQ(down["consolidation"]["factsExtracted"], 0);
    EXPECT_EQ(down["consolidation"]["factsWritten"], 0);
    // The server answered with an error: the skip says what it answered, once,
    // and the call's own failure (with the coding agent's code name) is a trace.
    EXPECT_FALSE(running.log.contains("trying Zuraziru")) << running.log.output();
    EXPECT_TRUE(running.log.contains("[ZuZ·Reflect] the pass was skipped: the model server answered HTTP ")) << running.log.output();
    EXPECT_FALSE(running.log.contains("SafeFetch")) << running.log.output();

    // The dream reflection is the brain's own object; its date outlives the process.
    auto& dream = *running.brain->context().memory->memoryReflection;
    dream.dreamReflection();
    // A dream with nothing to review is a debug line.
    EXPECT_FALSE(running.log.contains("Dream reflection"));
    auto date = dream.lastDreamDate();
    ASSERT_TRUE(date.has_value());

    running.restart();
    auto relaunched = reflect(running, "?maxObservations=0");
    EXPECT_EQ(relaunched["last_reflection"], time::iso8601(*date)) << relaunched.dump();
    EXPECT_NE(relaunched["last_reflection"], "never");
}

// A server with two chat models and an embedder, refusing any other model as
// Ollama does: the dream, made for a model the server lacks, runs on a listed
// one and says so once, never "no LLM backend available" or the server's body.
TEST(ReflectionWiringTest, TheDreamRunsOnAModelTheServerListsInPlaceOfOneItLacks)
{
    const std::vector<std::string> listed { "gemma4:26b", "qwen2.5:7b", "nomic-embed-text:latest" };
    nlohmann::json facts = nlohmann::json::array(
        { { { "category", "personal" }, { "subject", "user" }, { "predicate", "keeps" }, { "object", "bees" }, { "confidence", 0.9 } } });
    const std::string review = R"({"contradictions":[],"duplicates":[],"stale":[],"open_loops":[],"summary":"The user keeps bees."})";
    RunningBrain running({ .localModels = listed,
        .script =
            [&](RunningBrain& brain) {
                brain.ollama.reply("POST", "/api/chat", chatReplySaying(facts.dump()));
                brain.ollama.handle("POST", "/api/generate", [listed, review](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
                    const auto model = nlohmann::json::parse(request.body, nullptr, false).value("model", "");
                    if (std::ranges::find(listed, model) == listed.end())
                        return { 404, { { "Content-Type", "application/json" } }, nlohmann::json { { "error", "model '" + model + "' not found" } }.dump() };
                    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", review } }.dump() };
                });
            },
        .adjust = [](BrainOptions& options) { options.tokenVerifier = [](const std::string& token) { return token == "owner-token"; }; } });
    addMemories(running, { "I keep two hives of bees" });
    ASSERT_EQ(reflect(running, "?hours=1&maxObservations=3")["consolidation"]["factsWritten"], 1);

    auto& dream = *running.brain->context().memory->memoryReflection;
    dream.dreamReflection();

    std::vector<std::string> asked;
    for (const auto& request : running.ollama.requests())
        if (request.target == "/api/generate")
            asked.push_back(nlohmann::json::parse(request.body, nullptr, false).value("model", ""));
    EXPECT_NE(std::ranges::find(asked, "gemma4:26b"), asked.end()) << running.log.output();
    EXPECT_EQ(std::ranges::find(asked, std::string(memory::MemoryReflection::kModel)), asked.end()) << "the dream asked a model the server lacks";
    EXPECT_GT(dream.lastDreamFactsReviewed(), 0) << running.log.output();
    EXPECT_TRUE(running.log.contains("[Memory] The memory's passes made for llama3.2:3b run on gemma4:26b")) << running.log.output();
    for (std::string_view never : { "no LLM backend available", "SafeFetch", "not found" })
        EXPECT_FALSE(running.log.contains(never)) << never << "\n" << running.log.output();
}

} // namespace
} // namespace kiv::brain::test
