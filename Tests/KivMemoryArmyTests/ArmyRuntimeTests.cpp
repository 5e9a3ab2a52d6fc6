/*
 * Runs the memory workers end to end with an in-memory index, a fake model server and callbacks
 * that merely count or collect. A test sets the index, the installed models and the scripted
 * replies, builds an army from the fixture, calls it and then compares stored memories, log lines,
 * statistics and health. Counters that must outlive an army go through a settings file in a folder
 * of the test's own, so a second army built from the same fixture picks up what the first one
 * saved. The statistics themselves start from zero with each new army.
 */
#include "ArmyTestSupport.h"

#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/MemoryHealth.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::memory::test {
namespace {

class ArmyTest : public ::testing::Test {
protected:
    // The process id and test name keep test runs side by side apart. The folder is removed first
    // in case an earlier process with the same id left one behind.
    ArmyTest()
    {
        folder = std::filesystem::path(::testing::TempDir()) / ("army-" + std::to_string(::getpid()) + "-"
                     + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    ~ArmyTest() override { std::filesystem::remove_all(folder); }

    std::string settingsFile() const { return (folder / "ai.qavo.Kiv.json").string(); }

    // The callbacks capture the fixture, so an army must not outlive it. Each army opens the same
    // settings file anew, while the index, health state and log are shared by all armies of one
    // test.
    std::unique_ptr<ZuVUraz> makeArmy()
    {
        ZuVUraz::Services services { index, resolver, query, health, defaults::UserDefaults(settingsFile()) };
        services.installedModelNames = [this] { return installed; };
        services.linkEntities = [this](const std::vector<CoMentionLink>& batch) { links.push_back(batch); };
        services.startReflection = [this] { ++reflections; };
        services.startRepairCycle = [this] { ++repairs; };
        services.log = recorded.sink();
        return std::make_unique<ZuVUraz>(std::move(services));
    }

    std::filesystem::path folder;
    FakeModelServer ollama;
    InMemoryIndex index;
    llm::LLMBridgeRegistry bridge;
    // An optional list: nullopt and an empty list are different values. The resolver and the army
    // both read it through a lambda at call time, so a test can change it after the army has been
    // built.
    std::optional<std::vector<std::string>> installed { std::vector<std::string> { "qwen2.5:7b" } };
    WorkerModelResolver resolver { [this] { return installed; } };
    RecordedLog recorded;
    // Built from the server's address, the bridge and the log, which must therefore be declared
    // above it.
    WorkerModelQuery query { { ollama.server.baseUrl(), &bridge, {}, recorded.sink() } };
    MemoryHealth health;
    std::vector<std::vector<CoMentionLink>> links;
    int reflections { 0 };
    int repairs { 0 };
};

TEST_F(ArmyTest, StartSeedsAnEmptyLibraryOnce)
{
    auto army = makeArmy();
    army->start();
    // The second start must do nothing: there are still seven memories, one initialize call and,
    // by the exact comparison below, no further log lines.
    army->start();

    ASSERT_EQ(index.stored.size(), 7U);
    EXPECT_EQ(index.initializeCalls, 1);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(index.stored[i].source, "seed");
        EXPECT_EQ(index.stored[i].category, foundationalMemories()[i].category);
        EXPECT_EQ(index.stored[i].entities, foundationalMemories()[i].entities);
    }
    EXPECT_EQ(index.stored[5].entities, (std::vector<std::string> { "Vello", "Drevn" }));
    EXPECT_EQ(recorded.all(),
        (std::vector<std::string> { "[ZuZ] Migration skipped — no earlier memory store to import from",
            "[ZuZ] Seeded 7 foundational memories into empty library", "[ZuZ] Library holds 7 memories — A handful of scrolls. The beginning of wisdom." }));
    EXPECT_EQ(army->getStats()["isRunning"], true);
}

TEST_F(ArmyTest, APopulatedLibraryIsLeftAlone)
{
    // Raises the reported count to 150 while the stored list stays empty, so a single seeded
    // memory would show up at once.
    index.extraCount = 150;
    makeArmy()->start();

    EXPECT_TRUE(index.stored.empty());
    EXPECT_TRUE(recorded.contains("[ZuZ] Migration skipped — already populated (150 entries)"));
    EXPECT_TRUE(recorded.contains("[ZuZ] Library holds 150 memories — 150 scrolls. The Library knows things."));
}

// A library whose file cannot be read holds what a restore brings back:
// it is never taken for an empty one and seeded over.
TEST_F(ArmyTest, AnUnreadableLibraryIsNotSeeded)
{
    index.fileState = sqlite::StoreState { sqlite::StoreCause::damaged, "/data/memory/vectors.db", "database disk image is malformed", "database disk image is malformed" };
    makeArmy()->start();

    EXPECT_TRUE(index.stored.empty());
    EXPECT_TRUE(recorded.contains("Foundational memories not seeded: /data/memory/vectors.db cannot be read: database disk image is malformed"));
}

TEST_F(ArmyTest, RefusedSeedsAreCountedAsRefused)
{
    // Seeding goes through but each add is refused, so the log must report what was accepted, 0 of
    // 7, and not what was tried.
    index.refuseAdds = true;
    makeArmy()->start();

    EXPECT_TRUE(recorded.contains("Seeded 0 of 7 foundational memories into empty library; the index refused the others"));
    EXPECT_TRUE(recorded.contains("Library holds 0 memories — The shelves are empty. Let's fill them."));
}

TEST(LibraryMood, PicksTheLineByCount)
{
    // The three counts are exact lower bounds worth keeping: 7 memories still give the "handful"
    // line, 10 already give the next one.
    EXPECT_EQ(libraryMoodLine(10), "Library holds 10 memories — 10 scrolls. The Librarian is awake.");
    EXPECT_EQ(libraryMoodLine(100), "Library holds 100 memories — 100 scrolls. The Library knows things.");
    EXPECT_EQ(libraryMoodLine(1000), "Library holds 1000 memories — 1000 scrolls. Alexandria lives.");
}

TEST_F(ArmyTest, TheReflectionCounterIsRestoredAtStartOnlyWhenAnInteger)
{
    defaults::UserDefaults settings(settingsFile());
    ASSERT_TRUE(settings.setInteger(ZuVUraz::kIndexedSinceReflectionKey, 37));
    auto army = makeArmy();
    army->start();
    EXPECT_EQ(army->memoriesIndexedSinceReflection(), 37);

    // The same number stored as a string must not be converted, so the new army starts from 0
    // instead of 37.
    ASSERT_TRUE(settings.setString(ZuVUraz::kIndexedSinceReflectionKey, "37"));
    auto other = makeArmy();
    other->start();
    EXPECT_EQ(other->memoriesIndexedSinceReflection(), 0);
}

TEST_F(ArmyTest, StatsStartAtZeroWithEveryDateNever)
{
    auto stats = makeArmy()->getStats();

    // Six counters, four dates and the running flag make eleven, so a new statistic has to be
    // added here too.
    EXPECT_EQ(stats.size(), 11U);
    for (const char* key : { "memoriesExtracted", "searchesPerformed", "repairCycles", "duplicatesRemoved", "memoriesCompressed", "conversationCount" })
        EXPECT_EQ(stats[key], 0) << key;
    for (const char* key : { "lastLibrarianRun", "lastSearcherRun", "lastRepairRun", "lastWatcherRun" })
        EXPECT_EQ(stats[key], "never") << key;
    EXPECT_EQ(stats["isRunning"], false);
}

TEST_F(ArmyTest, EveryRetrievalCountsAndExplicitRecallSearchesWider)
{
    auto army = makeArmy();
    // A search that finds nothing still counts, which is why the total below is 2.
    EXPECT_EQ(army->searcherRetrieve("what's new", nullptr), "");
    EXPECT_TRUE(recorded.contains("[ZuZ·Searcher] No results for query (elapsed: "));

    IndexSearchResult hit;
    hit.text = "User likes tea";
    hit.category = "preference";
    hit.score = 0.734;
    index.scriptedHits = { hit };
    auto block = army->searcherRetrieve("Remember when I said tea?", nullptr);

    EXPECT_TRUE(block.starts_with("<zuz>\n<memory source=\"recalled\" readonly=\"true\">"));
    EXPECT_EQ(index.searchParameters, (std::vector<std::pair<int, double>> { { 8, 0.35 }, { 15, 0.2 } }));
    EXPECT_TRUE(recorded.contains("1 matches in "));
    // The top score of 0.734 is logged with two decimals.
    EXPECT_TRUE(recorded.contains("ms (top: 0.73)"));
    auto stats = army->getStats();
    EXPECT_EQ(stats["searchesPerformed"], 2);
    EXPECT_NE(stats["lastSearcherRun"], "never");
}

TEST_F(ArmyTest, AnExchangeThatReadAFileIsNotMined)
{
    auto army = makeArmy();
    // One sensitive tool is enough to skip the whole exchange: no model request is made and the
    // conversation is not counted. The log names read_file but not web_search, which is not on the
    // sensitive side.
    army->librarianProcess("what's in notes.txt", "It says hello", "m", {}, { "read_file", "web_search" });

    EXPECT_EQ(recorded.all(), std::vector<std::string> { "[ZuZ·Librarian] Extraction skipped — sensitive tools: read_file" });
    EXPECT_EQ(army->getStats()["conversationCount"], 0);
    EXPECT_TRUE(ollama.server.requests().empty());
    EXPECT_TRUE(health.isHealthy());
}

TEST_F(ArmyTest, AnExchangeBecomesMemoriesLinksAndAnEpisode)
{
    // Extraction and episode requests share one endpoint. The extraction request carries a
    // "format" field and the episode request does not, so the script uses that to choose its
    // reply.
    ollama.serveGenerate([](const kiv::test::ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body);
        if (body.contains("format"))
            return generateReply(R"({"memories": [
                {"text": "User's sister Ana lives in Porto", "category": "personal", "importance": 0.8, "entities": ["Ana", "Porto", "User"]},
                {"text": "I am an AI assistant made by Kiv", "category": "fact", "importance": 0.9},
                {"text": "User writes Rust at work", "category": "technical", "importance": 0.6}]})");
        return generateReply("\"Brenn talked about his sister in Porto.\"");
    });
    auto army = makeArmy();

    army->librarianProcess("my sister Ana lives in Porto", "Nice!", "m", {}, {});

    // Three memories were offered and the one speaking as the assistant was rejected; the two left
    // and the episode make three.
    ASSERT_EQ(index.stored.size(), 3U);
    EXPECT_EQ(index.stored[0].source, "conversation");
    EXPECT_EQ(index.stored[1].text, "User writes Rust at work");
    // The model's reply was wrapped in quotation marks, which are removed before storing.
    EXPECT_EQ(index.stored[2].text, "Brenn talked about his sister in Porto.");
    EXPECT_EQ(index.stored[2].category, "episode");
    EXPECT_EQ(index.stored[2].source, "librarian");
    // The pairs hold the memory's id and its confidence. The first memory and the episode get one;
    // the second memory does not.
    EXPECT_EQ(index.confidences, (std::vector<std::pair<std::int64_t, double>> { { 1, 0.9 }, { 3, 0.6 } }));
    ASSERT_EQ(links.size(), 1U);
    // Ana, Porto and User give three pairs, Ana-Porto, Ana-User and Porto-User. The other stored
    // memory names no entities and adds no batch.
    EXPECT_EQ(links[0].size(), 3U);
    EXPECT_TRUE(recorded.contains("[ZuZ·Librarian] STEP-1.1 rejected 1 assistant-identity-shaped memorie(s)"));
    EXPECT_TRUE(recorded.contains("[ZuZ·Librarian] Extracted 3 memories in "));
    // What the user said must stay out of the log; counts and timings are enough there.
    EXPECT_FALSE(recorded.contains("Porto"));
    auto stats = army->getStats();
    EXPECT_EQ(stats["memoriesExtracted"], 3);
    EXPECT_EQ(stats["conversationCount"], 1);
    EXPECT_EQ(army->memoriesIndexedSinceReflection(), 3);
    // Read through a new settings object, which shows that the counter reached the file and not
    // just the army's memory.
    EXPECT_EQ(defaults::UserDefaults(settingsFile()).integerForKey(ZuVUraz::kIndexedSinceReflectionKey), 3);
    auto bodies = ollama.generateBodies();
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[0]["model"], "qwen2.5:7b");
}

TEST_F(ArmyTest, ExtractionFailuresReachTheHealthState)
{
    auto army = makeArmy();

    // An empty list means that the server is known to have no models, so the health state names
    // the model to install instead of reporting a failed call.
    installed = std::vector<std::string> {};
    army->extractMemories("u", "a", {});
    EXPECT_EQ(health.status(), MemoryHealthStatus::modelMissing("extraction", "mistral-small:24b"));

    installed = std::vector<std::string> { "qwen2.5:7b", "gemma4:e4b-it" };
    // An empty reply from the primary model leads to one retry with the fallback. The installed
    // "gemma4:e4b-it" satisfies the wanted name "gemma4:e4b".
    ollama.serveGenerate("");
    army->extractMemories("u", "a", {});
    EXPECT_EQ(health.status(), MemoryHealthStatus::writeError("extraction call returned nothing (model=qwen2.5:7b)"));
    EXPECT_TRUE(recorded.contains("[ZuZ·Librarian] extraction retry — primary=qwen2.5:7b fallback=gemma4:e4b"));
    // Primary and fallback make two requests, so the earlier call without any model must have sent
    // none.
    EXPECT_EQ(ollama.generateBodies().size(), 2U);

    // The reply has text but no JSON, so this is reported as a parse failure with the start of the
    // reply, and not as an empty call.
    ollama.serveGenerate("no json at all");
    army->extractMemories("u", "a", {});
    EXPECT_EQ(health.summary(), "Memory store write failed: extraction JSON parse failed (model=qwen2.5:7b, head=no json at all)");
}

TEST_F(ArmyTest, ReflectionAtFiftyMemoriesAndRepairEveryTwentiethExchange)
{
    // Extraction answers with a bare array here, without the "memories" object around it, and both
    // forms must be read. The skip marker stores no episode, so each exchange adds exactly three
    // memories.
    ollama.serveGenerate([](const kiv::test::ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body);
        if (!body.contains("format"))
            return generateReply("<<skip>>");
        auto memories = nlohmann::json::array();
        for (int i = 0; i < 3; ++i)
            memories.push_back({ { "text", "Fact number " + std::to_string(i) + " about the user" }, { "category", "fact" } });
        return generateReply(memories.dump());
    });
    auto army = makeArmy();

    for (int exchange = 1; exchange <= 20; ++exchange)
        army->librarianProcess("hello there", "hi", "m", {}, {});

    EXPECT_EQ(reflections, 1); // 51 memories after the 17th exchange
    // Reflection sets the counter back to zero instead of subtracting 50. The three exchanges
    // after the 17th add 9; carrying the surplus over would give 10.
    EXPECT_EQ(army->memoriesIndexedSinceReflection(), 9);
    // Twenty exchanges reach the repair interval exactly once, on the last one.
    EXPECT_EQ(repairs, 1);
    auto settings = defaults::UserDefaults(settingsFile());
    // The saved value must follow the reset as well, or a restart would bring back the old count
    // and reflect too early.
    EXPECT_EQ(settings.integerForKey(ZuVUraz::kIndexedSinceReflectionKey), 9);
    EXPECT_TRUE(settings.stringForKey(ZuVUraz::kLastReflectAtKey).has_value());
}

} // namespace
} // namespace kiv::memory::test
