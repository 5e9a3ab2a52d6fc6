// Dreaming as the running brain wires it: the dream route over the brain's
// own memory index, asking the local model server the brain talks to, and
// the consciousness loop started with the librarian army on the brain's
// timing seam.

#include "RunningBrain.h"

#include "KivMemory/Consolidation/ConsciousnessLoop.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/MemoryStores.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemory/Vector/FallbackSentenceEmbedding.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivConfig/AppConfig.h"
#include "KivBrain/Assembly/MemoryAssembly.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace kiv::brain::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLeapMarker = "Find 1–3 LEAPS";
constexpr std::string_view kSolveMarker = "Find 1–3 SOLVES";
constexpr std::string_view kWeekMarker = "You are reviewing the past week's memory.";
constexpr std::string_view kBridgeMarker = "You are looking for a hidden pattern";

const std::string kLeap = "What if the garden plans and the bike repairs share one weekend rhythm?";
const std::string kSolve = "I see the tax forms stalled; let me draft the checklist tonight.";

struct Seed {
    std::string text;
    std::string category;
    time::TimePoint timestamp { time::Clock::now() };
};

// The brain embeds with the local model server's embedding model; the fake
// server answers with the hashed fall-back vectors.
constexpr std::string_view kEmbeddingModel = "nomic-embed-text";

std::vector<double> vectorOf(const std::string& text) { return *memory::FallbackSentenceEmbedding().embed(text); }

kiv::test::ScriptedReply embeddings(const kiv::test::ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    nlohmann::json vectors = nlohmann::json::array();
    const auto& input = body["input"];
    for (const auto& text : input.is_array() ? input : nlohmann::json::array({ input }))
        vectors.push_back(vectorOf(text.is_string() ? text.get<std::string>() : std::string()));
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "embeddings", vectors } }.dump() };
}

// Memories written straight into the vectors.db of the data folder before
// the brain opens it, as its encoder would have embedded them.
void seed(const std::string& dataDirectory, const std::vector<Seed>& seeds)
{
    memory::VectorStore store(memory::VectorStore::pathUnder(dataDirectory));
    ASSERT_TRUE(store.initialize());
    for (const auto& item : seeds) {
        memory::NewMemoryRow row;
        row.text = item.text;
        row.category = item.category;
        row.source = "seed";
        row.timestamp = item.timestamp;
        row.embedding = vectorOf(item.text);
        row.textHash = memory::VectorStore::textHash(item.text);
        row.embeddingModel = kEmbeddingModel;
        ASSERT_TRUE(store.insertEntry(row));
    }
}

kiv::test::ScriptedReply generated(const std::string& response)
{
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", response }, { "done", true } }.dump() };
}

// The local model server as the dreaming passes meet it: leaps and solves in
// fences, the week's insight citing the first memory shown and two it was
// not shown, no bridge; every other prompt gets an empty object.
kiv::test::ScriptedReply dreamServer(const kiv::test::ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    auto prompt = body.is_object() && body["prompt"].is_string() ? body["prompt"].get<std::string>() : std::string();
    if (prompt.find(kLeapMarker) != std::string::npos)
        return generated("```json\n" + nlohmann::json { { "connections", { { { "text", kLeap }, { "importance", 1.3 } } } } }.dump() + "\n```");
    if (prompt.find(kSolveMarker) != std::string::npos)
        return generated(nlohmann::json { { "goals", { { { "text", kSolve } }, { { "text", "too short" } } } } }.dump());
    if (prompt.starts_with(kWeekMarker)) {
        auto at = prompt.find("[id=") + 4;
        auto shown = std::stoll(prompt.substr(at, prompt.find(']', at) - at));
        nlohmann::json ids = nlohmann::json::array({ shown, 987654321, "14" });
        return generated(nlohmann::json::array({ { { "title", "Busy week" }, { "body", "Lots of small errands." }, { "source_fact_ids", ids } } }).dump());
    }
    return generated("{}");
}

struct DreamingBrain {
    using ModelServer = std::function<kiv::test::ScriptedReply(const kiv::test::ReceivedRequest&)>;

    explicit DreamingBrain(const std::vector<Seed>& seeds, ModelServer generate = dreamServer)
        : running({ .localModels = { "llama3.2:3b" },
            .script =
                [&](RunningBrain& brain) {
                    seed(brain.data.path(), seeds);
                    brain.ollama.handle("POST", "/api/generate", generate);
                    brain.ollama.handle("POST", "/api/embed", embeddings);
                },
            .adjust =
                [this](BrainOptions& options) {
                    options.tokenVerifier = [](const std::string& token) { return token == "owner-token"; };
                    options.scheduler = scheduler;
                },
            // The loop's start is a debug line.
            .verbosity = Verbosity::verbose })
    {
        EXPECT_TRUE(running.waitForLog("Consciousness loop started — Pulse/Tide/Dream active"));
    }

    std::size_t promptsWith(std::string_view marker)
    {
        std::size_t count = 0;
        for (const auto& request : running.ollama.requests())
            count += request.target == "/api/generate" && request.body.find(marker) != std::string::npos ? 1 : 0;
        return count;
    }

    memory::MemoryIndex& index() { return *running.brain->context().memory->vectorMemory->index; }

    std::shared_ptr<ManualScheduler> scheduler { std::make_shared<ManualScheduler>() };
    RunningBrain running;
};

std::vector<Seed> spreadSeeds(std::size_t count)
{
    const std::vector<std::string> categories { "fact", "project", "person", "reflection" };
    std::vector<Seed> seeds;
    for (std::size_t i = 0; i < count; ++i)
        seeds.push_back({ "Seeded memory number " + std::to_string(i) + " about " + categories[i % categories.size()],
            categories[i % categories.size()] });
    return seeds;
}

std::size_t dreamSourced(memory::MemoryIndex& index)
{
    std::size_t count = 0;
    for (const auto& entry : index.allEntries())
        count += entry.source.starts_with("dream/") ? 1 : 0;
    return count;
}

TEST(DreamingWiringTest, DreamRouteAnswersProposalsAndOnlyAcceptanceStoresThem)
{
    DreamingBrain dreaming(spreadSeeds(29));
    auto& running = dreaming.running;

    // 29 resident memories are too few to leap; the week still holds solves.
    auto first = nlohmann::json::parse(running.request("POST", "/v1/zuz/dream", {}, ownerHeader).body);
    EXPECT_EQ(first["status"], "complete") << first.dump();
    EXPECT_EQ(dreaming.promptsWith(kLeapMarker), 0U);
    ASSERT_EQ(first["proposals"].size(), 1U) << first.dump();
    EXPECT_EQ(first["proposals"][0]["text"], kSolve);
    EXPECT_EQ(first["proposals"][0]["importance"], 0.7);
    EXPECT_EQ(first["proposals"][0]["source"], "solve");

    auto added = running.request("POST", "/v1/memory/add", nlohmann::json { { "text", "The thirtieth memory, about the garden" } }.dump(), ownerHeader);
    ASSERT_EQ(added.status, 200) << added.raw;
    auto second = nlohmann::json::parse(running.request("POST", "/v1/zuz/dream", {}, ownerHeader).body);
    ASSERT_EQ(dreaming.promptsWith(kLeapMarker), 1U);
    ASSERT_EQ(second["proposals"].size(), 2U) << second.dump();
    EXPECT_EQ(second["proposals"][0]["text"], kLeap);
    EXPECT_EQ(second["proposals"][0]["importance"], 0.95);
    EXPECT_EQ(second["proposals"][0]["source"], "leap");
    EXPECT_EQ(dreamSourced(dreaming.index()), 0U);

    // The leap prompt samples no stored insight and names the account's user, not a stand-in.
    for (const auto& request : running.ollama.requests()) {
        if (request.body.find(kLeapMarker) == std::string::npos)
            continue;
        EXPECT_EQ(request.body.find("about reflection"), std::string::npos);
        EXPECT_EQ(request.body.find("Brenn"), std::string::npos);
        // The dream's own qwen2.5:32b is not installed: it runs on the model the server lists.
        EXPECT_EQ(nlohmann::json::parse(request.body)["model"], "llama3.2:3b");
    }

    auto accepted = running.request("POST", "/v1/zuz/dream/accept", nlohmann::json { { "ids", { second["proposals"][0]["id"] } } }.dump(), ownerHeader);
    EXPECT_EQ(nlohmann::json::parse(accepted.body)["accepted"], 1) << accepted.raw;
    EXPECT_EQ(dreamSourced(dreaming.index()), 1U);

    // What was kept is shown as already yours, and its copy is left out.
    auto third = nlohmann::json::parse(running.request("POST", "/v1/zuz/dream", {}, ownerHeader).body);
    ASSERT_EQ(third["proposals"].size(), 1U) << third.dump();
    EXPECT_EQ(third["proposals"][0]["source"], "solve");
    const auto& last = running.ollama.requests();
    auto leapPrompts = std::count_if(last.begin(), last.end(), [](const auto& request) {
        return request.body.find(kLeapMarker) != std::string::npos && request.body.find("ALREADY YOURS") != std::string::npos;
    });
    EXPECT_EQ(leapPrompts, 1);
}

TEST(DreamingWiringTest, ADreamWhoseModelGivesNoAnswerAnswersFailedWithTheReason)
{
    DreamingBrain dreaming(spreadSeeds(29), [](const kiv::test::ReceivedRequest&) { return kiv::test::ScriptedReply { 500, {}, "model crashed" }; });
    auto answer = dreaming.running.request("POST", "/v1/zuz/dream", {}, ownerHeader);
    ASSERT_GE(dreaming.promptsWith(kSolveMarker), 1U);
    EXPECT_EQ(answer.status, 502) << answer.raw;
    auto body = nlohmann::json::parse(answer.body, nullptr, false);
    EXPECT_EQ(body.value("status", ""), "failed") << answer.body;
    EXPECT_EQ(body.value("error", ""), "The model qwen2.5:32b gave no answer: start Ollama (or connect another model) and dream again.");
}

TEST(DreamingWiringTest, WhileMemoryIsOffTheLoopsOnlyLookAgainThenThePulseSlowsDown)
{
    DreamingBrain dreaming({});
    auto& running = dreaming.running;
    auto& scheduler = *dreaming.scheduler;
    auto& loop = *running.brain->context().memory->consciousness;
    const auto start = scheduler.now();
    ASSERT_TRUE(running.brain->context().shared->appConfig->setMemoryEnabled(false).has_value());

    scheduler.advance(3600s);
    auto idle = loop.stats();
    EXPECT_TRUE(idle.running);
    EXPECT_FALSE(idle.lastPulse || idle.lastTide || idle.lastDream);
    EXPECT_EQ(running.log.occurrences("Tide cycle complete"), 0U);
    EXPECT_EQ(running.log.occurrences("Dream synthesis starting"), 0U);

    // Each loop looks again every minute from its first wait: the pulse at 30 s + n·60 s.
    ASSERT_TRUE(running.brain->context().shared->appConfig->setMemoryEnabled(true).has_value());
    scheduler.advance(60s);
    auto beat = start + 3630s;
    EXPECT_EQ(loop.stats().lastPulse, beat);
    EXPECT_EQ(loop.stats().lastTide, start + 3660s);
    for (auto gap : { 150s, 180s, 210s, 240s, 270s, 300s, 330s, 360s, 390s, 420s, 450s, 480s, 510s, 540s, 570s, 600s, 600s }) {
        scheduler.advance(std::chrono::duration_cast<std::chrono::milliseconds>(beat + gap - scheduler.now() - 1s));
        EXPECT_NE(loop.stats().lastPulse, beat + gap) << gap.count();
        scheduler.advance(1s);
        beat += gap;
        EXPECT_EQ(loop.stats().lastPulse, beat) << gap.count();
    }
}

std::size_t tideLinks(memory::EntityGraph& graph)
{
    std::size_t links = 0;
    for (const auto& name : { "Ada", "Bram", "Cleo" }) {
        for (const auto& relationship : graph.query(name))
            links += relationship.source == "tide-cooccurrence" && relationship.subjectEntity == name ? 1 : 0;
    }
    return links;
}

TEST(DreamingWiringTest, TheLoopTidesAndDreamsOnTheBrainsTimerAndKeepsItsCountAcrossARelaunch)
{
    std::vector<Seed> old;
    for (int i = 0; i < 5; ++i)
        old.push_back({ "An older memory " + std::to_string(i), i % 2 ? "fact" : "project", time::Clock::now() - 2h });
    DreamingBrain dreaming(old);
    auto& running = dreaming.running;
    auto& scheduler = *dreaming.scheduler;
    auto& config = *running.brain->context().shared->appConfig;
    auto& loop = *running.brain->context().memory->consciousness;
    const auto start = scheduler.now();
    loop.start();
    EXPECT_EQ(running.log.occurrences("Consciousness loop started — Pulse/Tide/Dream active"), 1U);

    // With the memory switch off the tide only looks again a minute later.
    ASSERT_TRUE(config.setMemoryEnabled(false).has_value());
    scheduler.advance(120s);
    EXPECT_EQ(running.log.occurrences("Tide cycle complete in"), 0U);
    ASSERT_TRUE(config.setMemoryEnabled(true).has_value());
    scheduler.advance(60s);
    // No memory of the last half hour: the gap doubles up to two hours.
    EXPECT_EQ(running.log.occurrences("ms (next in 3600s)"), 1U) << running.log.output();
    scheduler.advance(3600s);
    EXPECT_EQ(running.log.occurrences("ms (next in 7200s)"), 1U);

    // Twenty new memories, two of them naming people together.
    auto& index = dreaming.index();
    ASSERT_TRUE(index.addWithEntities("Ada, Bram and Cleo planned the trip", "fact", "librarian", 0.6, { "Ada", "Bram", "Cleo" }, time::Clock::now()));
    ASSERT_TRUE(index.addWithEntities("Bram called ada about the tickets", "fact", "librarian", 0.6, { "Bram", "ada" }, time::Clock::now()));
    for (int i = 0; i < 18; ++i) {
        auto added = running.request("POST", "/v1/memory/add", nlohmann::json { { "text", "Errand number " + std::to_string(i) + " of the week" } }.dump(), ownerHeader);
        ASSERT_EQ(added.status, 200) << added.raw;
    }
    scheduler.advance(7200s);
    EXPECT_EQ(running.log.occurrences("Dream triggered — 20 new memories since last dream"), 1U) << running.log.output();
    // The dream loop looked at 300 s and then every half hour.
    EXPECT_EQ(loop.stats().lastDream, start + 300s + 2 * 1800s);
    auto output = running.log.output();
    std::vector<std::string> steps { "Dream triggered — 20", "Dream cycle starting...", "Dream reflection starting...", "Dream synthesis starting...",
        "1 insights, 0 proposals, 1 mentions", "Dream cycle complete in" };
    std::size_t at = 0;
    for (const auto& step : steps) {
        auto found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << output;
        at = found;
    }
    EXPECT_EQ(dreaming.promptsWith(kBridgeMarker), 1U);
    auto& settings = running.brain->context().shared->settings;
    auto dreamAt = settings.stringForKey(memory::ConsciousnessLoop::kLastDreamAtKey);
    ASSERT_TRUE(dreamAt.has_value());
    EXPECT_EQ(settings.stringForKey(memory::ConsciousnessLoop::kLastReflectAtKey), dreamAt);
    // The baseline is the count that triggered the dream, before its own insights.
    EXPECT_EQ(settings.integerForKey(memory::ConsciousnessLoop::kLastDreamMemoryCountKey), 25);

    // The tide links the people named together once, in the order named.
    EXPECT_EQ(running.log.occurrences("ms (next in 1800s)"), 1U);
    auto& graph = *running.brain->context().memory->stores->entities;
    EXPECT_EQ(tideLinks(graph), 4U);
    scheduler.advance(1800s);
    EXPECT_EQ(running.log.occurrences("ms (next in 1800s)"), 2U);
    EXPECT_EQ(tideLinks(graph), 4U);

    // After a relaunch the stored count is the baseline: 19 more do not dream.
    running.restart();
    ASSERT_TRUE(running.waitForLogCount("Consciousness loop started", 2));
    for (int i = 0; i < 19; ++i) {
        auto added = running.request("POST", "/v1/memory/add", nlohmann::json { { "text", "Later errand " + std::to_string(i) } }.dump(), ownerHeader);
        ASSERT_EQ(added.status, 200) << added.raw;
    }
    scheduler.advance(300s + 1800s);
    EXPECT_EQ(running.log.occurrences("Dream triggered —"), 1U);
}

// A made-up word of its own for each number, so no two memories look alike
// and the dream's deduplication keeps them all.
std::string madeUpWord(std::size_t number)
{
    std::string word;
    for (std::size_t rest = number * 7919 + 104729; rest > 0; rest /= 23)
        word += static_cast<char>('a' + rest % 23);
    return word;
}

std::string distinctMemory(std::size_t number)
{
    return "The " + madeUpWord(3 * number) + " " + madeUpWord(3 * number + 1) + " near " + madeUpWord(3 * number + 2);
}

TEST(DreamingWiringTest, QuittingDuringADreamEndsTheModelCallInFlightAndTheRestOfTheCycle)
{
    const std::vector<std::string> categories { "fact", "project", "person", "reflection" };
    std::vector<Seed> seeds;
    for (std::size_t i = 0; i < 12; ++i)
        seeds.push_back({ distinctMemory(i), categories[i % categories.size()] });
    DreamingBrain dreaming(seeds);
    auto& running = dreaming.running;
    // The synthesis prompt never gets its answer; the test hears when it was asked.
    auto asked = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    running.ollama.handle("POST", "/api/generate", [asked, once](const kiv::test::ReceivedRequest& request) {
        if (request.body.find(kLeapMarker) == std::string::npos)
            return dreamServer(request);
        std::call_once(*once, [&] { asked->set_value(); });
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } }, R"({"response":"```json)", {}, kiv::test::ReplyEnding::stall };
    });
    auto& loop = *running.brain->context().memory->consciousness;
    loop.start();
    // The dream loop's first look takes the baseline; twenty memories later it dreams.
    dreaming.scheduler->advance(std::chrono::seconds(301));
    auto& index = dreaming.index();
    for (std::size_t i = 12; i < 32; ++i)
        ASSERT_TRUE(index.add(distinctMemory(i), categories[i % categories.size()], "librarian", 0.6, time::Clock::now()));

    std::jthread timer([&scheduler = *dreaming.scheduler] { scheduler.advance(std::chrono::seconds(7200)); });
    ASSERT_EQ(asked->get_future().wait_for(RunningBrain::waitLimit), std::future_status::ready) << running.log.output();
    running.brain->stop();
    timer.join();

    EXPECT_TRUE(running.log.contains("Dream cycle stopped after")) << running.log.output();
    EXPECT_FALSE(running.log.contains("Dream cycle complete")) << running.log.output();
    EXPECT_EQ(dreaming.promptsWith(kWeekMarker), 0U) << "the steps after the stop were not taken";
}

} // namespace
} // namespace kiv::brain::test
