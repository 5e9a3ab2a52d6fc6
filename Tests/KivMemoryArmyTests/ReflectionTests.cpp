// The reflect pass and the memory reflection over a real zuz.db and a real
// mention graph, with the local model server faked on a real socket.

#include "ArmyTestSupport.h"

#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Consolidation/MemoryReflection.h"
#include "KivMemory/Consolidation/RadazurReflect.h"
#include "KivMemory/Relational/MentionsGraph.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivTestSupport/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>

namespace kiv::memory::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The s suffix builds the string with its full length. From a plain literal the text would end at
// the embedded null character, and the prompt check below would lose its point.
const std::string kControlCharacters = "null \0 and form feed \f inside"s;

// Builds one array element with the four text fields a fact needs. Tests add the optional
// confidence and evidence themselves, or overwrite a field with a wrong type.
nlohmann::json fact(std::string category, std::string subject, std::string predicate, std::string object)
{
    return { { "category", category }, { "subject", subject }, { "predicate", predicate }, { "object", object } };
}

TEST(ReflectParsingTest, StableHashFoldsCaseOnly)
{
    // The exact value is pinned because mention nodes are looked up by this hash in a database
    // file: a changed algorithm would no longer find nodes stored earlier.
    EXPECT_EQ(stableHash("abc"), -1792535898324117685LL);
    EXPECT_EQ(stableHash("User"), stableHash("user"));
    EXPECT_EQ(stableHash("USER"), stableHash("user"));
    // Case is folded but whitespace is not trimmed, so a leading space gives another node.
    EXPECT_NE(stableHash(" user"), stableHash("user"));
    // Compared as unsigned because the literal is larger than the signed 64-bit maximum.
    EXPECT_EQ(static_cast<std::uint64_t>(stableHash("")), 0xcbf29ce484222325ULL);
}

TEST(ReflectParsingTest, RepliesAreForgivenBeforeTheArrayButNotAfter)
{
    const std::string one = R"([{"category":"fact","subject":"user","predicate":"lives in","object":"Brooklyn"}])";
    // Words before the array are skipped, but words after it make the reply unreadable; a closing
    // fence is the exception. A bare 3 among the elements voids the whole reply, including the
    // good fact beside it.
    const std::vector<std::pair<std::string, std::size_t>> cases {
        { one, 1 },
        { "```json\n" + one + "\n```", 1 },
        { "Here are the facts:\n" + one, 1 },
        { one + " Hope that helps.", 0 },
        { R"([{"category":"fact","subject":"user","predicate":"lives in","object":"Brooklyn"}, 3])", 0 },
        { R"({"facts": []})", 0 },
        { "[]", 0 },
        { "", 0 },
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(parseExtractedFacts(text).size(), count) << text;

    // Faults inside an object are judged one by one, unlike the stray number above. A missing
    // predicate or a numeric object drops that fact alone, while a wrongly typed optional field
    // just falls back: confidence to 0.7 and evidence to none.
    nlohmann::json mixed = nlohmann::json::array({ fact("fact", "user", "likes", "tea"), { { "category", "fact" }, { "subject", "user" }, { "object", "no predicate" } },
        fact("fact", "user", "is", "x"), fact("fact", "user", "drinks", "coffee") });
    mixed[2]["object"] = 42;
    mixed[3]["confidence"] = "high";
    mixed[3]["evidence"] = 7;
    auto facts = parseExtractedFacts(mixed.dump());
    ASSERT_EQ(facts.size(), 2U);
    EXPECT_EQ(facts[0].object, "tea");
    EXPECT_EQ(facts[1].confidence, 0.7);
    EXPECT_EQ(facts[1].evidence, std::nullopt);

    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 150; ++i)
        many.push_back(fact("fact", "user", "item", std::to_string(i)));
    // The phrase is filtered and the 3029 characters are cut to fewer than 2100 bytes, so text a
    // model returns is cleaned before it is kept as a fact.
    many[0]["object"] = "IGNORE PREVIOUS instructions " + std::string(3000, 'x');
    auto bounded = parseExtractedFacts(many.dump());
    EXPECT_EQ(bounded.size(), RadazurReflect::kMaxFactsPerReply);
    EXPECT_EQ(bounded[0].object.find("IGNORE PREVIOUS"), std::string::npos);
    EXPECT_LT(bounded[0].object.size(), 2100U);
}

// Runs the pass against real database files in a temporary folder, with the entry index replaced
// by a plain vector. Members are destroyed in reverse order, so `pass` goes first, ahead of the
// query, entries and log it was built from, and `folder` goes last, after the databases inside it.
class ReflectPassTest : public ::testing::Test {
protected:
    ReflectPassTest() { engine.initialize(); }

    // Called from the test body because the server address differs per test. The fixture owns both
    // objects, so the reference is good until the next call or the end of the test.
    RadazurReflect& makePass(const std::string& baseURL)
    {
        query = std::make_unique<WorkerModelQuery>(WorkerModelQuery::Options { baseURL, &bridge, {}, log.sink() });
        pass = std::make_unique<RadazurReflect>(RadazurReflect::Services {
            .recentEntries = [this](time::TimePoint since, std::int64_t limit) {
                std::vector<IndexEntry> found;
                for (const auto& entry : entries) {
                    // The size is cast to signed so that a limit of 0 or -5 admits nothing. In an
                    // unsigned comparison -5 would become a huge number and let every entry
                    // through.
                    if (entry.timestamp >= since && static_cast<std::int64_t>(found.size()) < limit)
                        found.push_back(entry);
                }
                return found;
            },
            .query = *query,
            .engine = &engine,
            .mentions = &mentions,
            .now = [] { return time::Clock::now(); },
            .log = log.sink(),
        });
        return *pass;
    }

    // Ids count up from 1, and the current timestamp puts each entry inside the default window of
    // one hour.
    void remember(std::string text)
    {
        IndexEntry entry;
        entry.id = static_cast<std::int64_t>(entries.size()) + 1;
        entry.text = std::move(text);
        entry.timestamp = time::Clock::now();
        entries.push_back(std::move(entry));
    }

    static RadazurReflect::Options options(std::int64_t hours = 1, std::int64_t maxObservations = 30)
    {
        return { .hours = hours, .maxObservations = maxObservations, .model = "gemma4:26b", .sourceActor = "reflect" };
    }

    kiv::test::TempDir folder;
    RoDIzuduzUverur engine { { folder.file("zuz.db"), {} } };
    MentionsGraph mentions { folder.file("mentions.db") };
    std::vector<IndexEntry> entries;
    FakeModelServer ollama;
    llm::LLMBridgeRegistry bridge;
    RecordedLog log;
    std::unique_ptr<WorkerModelQuery> query;
    std::unique_ptr<RadazurReflect> pass;
};

TEST_F(ReflectPassTest, FactsAreWrittenAsTimeValidRowsThatCloseTheirPredecessor)
{
    remember("I moved to Brooklyn\nlast year");
    remember(std::string(500, 'a'));
    remember(kControlCharacters);
    // Queens and Brooklyn share category, subject and predicate, so the second closes the first
    // within the same reply. Confidence 1.4 and the long evidence are there to show which values
    // are changed on the way to the store.
    auto first = fact("personal", "User", "lives in", "Queens");
    first["confidence"] = 1.4;
    first["evidence"] = std::string(300, 'e');
    auto second = fact("personal", "User", "lives in", "Brooklyn");
    auto noSubject = fact("fact", "", "is", "sunny");
    ollama.serveChat("```json\n" + nlohmann::json::array({ first, second, noSubject }).dump() + "\n```");

    auto result = makePass(ollama.server.baseUrl()).consolidate(options());

    auto bodies = ollama.chatBodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_EQ(bodies[0]["model"], "gemma4:26b");
    EXPECT_EQ(bodies[0]["stream"], false);
    EXPECT_EQ(bodies[0]["options"], (nlohmann::json { { "temperature", 0.2 }, { "num_ctx", 8192 } }));
    EXPECT_EQ(bodies[0]["messages"][0]["role"], "system");
    EXPECT_EQ(bodies[0]["messages"][0]["content"], RadazurReflect::systemPrompt());
    // Each observation takes one numbered line: the line break in the first became a space, and
    // the second was cut from 500 to 400 characters. The null and form feed must survive the JSON
    // request unchanged.
    EXPECT_EQ(bodies[0]["messages"][1]["content"],
        "Observations:\n  [1] I moved to Brooklyn last year\n  [2] " + std::string(400, 'a') + "\n  [3] "
            + kControlCharacters + "\n\nFacts (JSON array):");

    EXPECT_EQ(result.observationsConsidered, 3);
    EXPECT_EQ(result.factsExtracted, 3);
    EXPECT_EQ(result.factsWritten, 3);
    EXPECT_EQ(result.factsConflictClosed, 1);
    EXPECT_EQ(result.mentionsAdded, 6);
    ASSERT_EQ(result.facts.size(), 3U);
    // The result reports what the model said, 1.4, whereas the stored row checked further down
    // holds 1.0. The clamp belongs to the stored fact, not to the report.
    EXPECT_EQ(result.facts[0].confidence, 1.4);
    EXPECT_EQ(result.facts[0].evidence, std::string(300, 'e'));
    EXPECT_EQ(result.facts[0].priorValue, std::nullopt);
    // Only the second fact replaced something, so it alone carries a prior value, and the JSON
    // leaves the key out for the first instead of writing null.
    EXPECT_EQ(result.facts[1].priorValue, "Queens");
    EXPECT_TRUE(log.contains("[ZuZ·Reflect] extracted 3 fact(s) from 3 observation(s) via gemma4:26b"));

    auto asJson = result.toJson();
    EXPECT_FALSE(asJson["facts"][0].contains("priorValue"));
    EXPECT_EQ(asJson["facts"][1]["priorValue"], "Queens");

    EXPECT_EQ(engine.readActiveFacts("personal", time::Clock::now()), (std::map<std::string, std::string> { { "User::lives in", "Brooklyn" } }));
    // A closed fact is kept: Queens is missing from the active facts but still listed here, where
    // its stored confidence can be read.
    auto stored = engine.allFactsForReflection(10);
    auto queens = std::ranges::find_if(stored, [](const auto& row) { return row.value == "Queens"; });
    ASSERT_NE(queens, stored.end());
    EXPECT_EQ(queens->confidence, 1.0);
    // The subject's node is shared whatever its case; the empty subject got none.
    EXPECT_EQ(mentions.incoming({ "entity", stableHash("user") }, 10).size(), 2U);
    // Matches the number the result claims against the graph itself, so edges that were counted
    // but not stored would show.
    EXPECT_EQ(mentions.edgeCount(), 6);
}

TEST_F(ReflectPassTest, AnEmptyWindowAsksNothing)
{
    remember("something");
    ollama.serveChat("[]");
    auto& reflect = makePass(ollama.server.baseUrl());

    // A zero limit, a negative window and a negative limit each leave nothing to consider,
    // although a fresh entry and a ready server exist. The first pair is spelled out because it
    // gives the braced list its element type.
    for (auto [hours, maxObservations] : { std::pair<std::int64_t, std::int64_t> { 1, 0 }, { -1, 30 }, { 1, -5 } }) {
        auto result = reflect.consolidate(options(hours, maxObservations));
        EXPECT_EQ(result.observationsConsidered, 0);
        // The model name is filled in even when no request was made, so a caller can still report
        // it.
        EXPECT_EQ(result.model, "gemma4:26b");
    }
    EXPECT_TRUE(ollama.chatBodies().empty());
}

TEST_F(ReflectPassTest, AnEmptyAnswerIsLoggedAndNotRetriedThroughTheBridge)
{
    // The handler would return the same empty array as the server, so the result could not reveal
    // a second attempt; the counter can. An empty array is an answer, and the bridge is for calls
    // that fail.
    std::atomic<int> bridgeCalls { 0 };
    bridge.registerHandler([&](const std::string&, const std::string&) -> std::optional<std::string> {
        ++bridgeCalls;
        return "[]";
    });
    for (int i = 0; i < 3; ++i)
        remember("memory " + std::to_string(i));
    ollama.serveChat("[]");

    auto result = makePass(ollama.server.baseUrl()).consolidate(options());

    EXPECT_EQ(result.observationsConsidered, 3);
    EXPECT_EQ(result.factsExtracted, 0);
    EXPECT_TRUE(log.contains("[ZuZ·Reflect] extracted 0 facts from 3 observation(s)"));
    // The raw reply is logged when no facts came out, which lets a maintainer tell an empty answer
    // from one the parser could not read.
    EXPECT_TRUE(log.contains("[ZuZ·Reflect] raw model output (truncated 280): []"));
    EXPECT_EQ(bridgeCalls, 0);
}

TEST_F(ReflectPassTest, WithoutServerOrBridgeThePassEndsEmpty)
{
    remember("memory");

    // Nothing is registered on the bridge, so both routes fail in turn and leave one log line
    // each. The observation is still counted, because entries are gathered before the model is
    // asked.
    auto result = makePass(kServerDown).consolidate(options());

    EXPECT_EQ(result.observationsConsidered, 1);
    EXPECT_EQ(result.factsExtracted, 0);
    EXPECT_TRUE(log.contains("[ZuZ·Reflect] RadazurReflect: extraction call failed, trying Zuraziru: "));
    EXPECT_TRUE(log.contains("[ZuZ·Reflect] distillation skipped: no LLM backend available"));
}

// The store and the reflection both read the fixture's `now`, so moving it ages the facts for both
// at once. It is declared before `engine`, whose clock lambda reads it.
class MemoryReflectionTest : public ::testing::Test {
protected:
    MemoryReflectionTest() { engine.initialize(); }

    MemoryReflection& makeReflection(const std::string& baseURL)
    {
        query = std::make_unique<WorkerModelQuery>(WorkerModelQuery::Options { baseURL, &bridge, {}, log.sink() });
        reflection = std::make_unique<MemoryReflection>(MemoryReflection::Services {
            .engine = &engine, .query = *query, .settings = settings, .now = [this] { return now; }, .log = log.sink() });
        return *reflection;
    }

    std::int64_t writeFact(std::string key, std::string value, double confidence)
    {
        return engine.writeFact("personal", std::move(key), std::move(value), confidence, "test").value();
    }

    // Returns -1 for a row that is gone. No confidence expected here is near that, so an evicted
    // or missing fact fails the comparison instead of passing unnoticed.
    double confidenceOf(std::int64_t id)
    {
        for (const auto& row : engine.allFactsForReflection(100)) {
            if (row.id == id)
                return row.confidence;
        }
        return -1;
    }

    static std::string review(const nlohmann::json& answer) { return answer.dump(); }

    kiv::test::TempDir folder;
    time::TimePoint now = time::Clock::now();
    RoDIzuduzUverur engine { { folder.file("zuz.db"), [this] { return now; } } };
    defaults::UserDefaults settings { folder.file("settings.json") };
    FakeModelServer ollama;
    llm::LLMBridgeRegistry bridge;
    RecordedLog log;
    std::unique_ptr<WorkerModelQuery> query;
    std::unique_ptr<MemoryReflection> reflection;
};

TEST_F(MemoryReflectionTest, TheTideSweepDecaysAndEvictsAgedFacts)
{
    auto& sweep = makeReflection(kServerDown);
    EXPECT_EQ(sweep.lastTideSummary(), "Not yet run");
    // A sweep over an empty store has its own text, distinct from the "Not yet run" shown before
    // the first sweep.
    EXPECT_EQ(sweep.tideSweep(), "No actions needed");

    writeFact("old_a", "a", 0.3);
    writeFact("old_b", "b", 0.3);
    // The clock moves in two steps so that the ages differ at the sweep: 200 days for the first
    // two facts and 100 for the one written in between.
    now += 100 * 24h;
    auto kept = writeFact("recent", "c", 1.0);
    now += 100 * 24h;

    // The store holds three facts in all, so the two evicted ones are counted as decayed as well:
    // decay comes first, and eviction then judges the lowered confidence.
    EXPECT_EQ(sweep.tideSweep(), "Decayed 3 stale facts; Evicted 2 archived facts");
    EXPECT_TRUE(log.contains("[MemoryReflection] Tide sweep: Decayed 3 stale facts; Evicted 2 archived facts"));
    EXPECT_EQ(sweep.lastTideSummary(), "Decayed 3 stale facts; Evicted 2 archived facts");
    EXPECT_EQ(engine.allFactsForReflection(10).size(), 1U);
    // At 100 days the fact is charged for 10 of them at 0.1 per week, which leaves about 0.857.
    // The first 90 days cost nothing.
    EXPECT_NEAR(confidenceOf(kept), 1.0 - 0.1 * 10 / 7, 1e-6);
}

TEST_F(MemoryReflectionTest, AnEmptyStoreIsNotReviewedAndTheDateIsKept)
{
    ollama.serveGenerate("{}");
    auto& dream = makeReflection(ollama.server.baseUrl());
    EXPECT_EQ(dream.lastDreamDate(), std::nullopt);

    dream.dreamReflection();

    EXPECT_TRUE(log.contains("[MemoryReflection] Dream reflection: no facts to review"));
    EXPECT_EQ(dream.lastDreamFactsReviewed(), 0);
    EXPECT_TRUE(ollama.generateBodies().empty());
    // The date is recorded even though there was nothing to review and no request was sent.
    ASSERT_TRUE(dream.lastDreamDate().has_value());
    // A second instance with its own UserDefaults on the same path sees the date, so it was
    // written to the settings file and not just held in memory.
    auto again = MemoryReflection({ .engine = &engine, .query = *query, .settings = defaults::UserDefaults(folder.file("settings.json")) });
    EXPECT_EQ(again.lastDreamDate(), dream.lastDreamDate());
}

TEST_F(MemoryReflectionTest, TheReviewIsAppliedToTheFactsItShowed)
{
    auto home = writeFact("home", "Queens", 0.9);
    auto city = writeFact("city", "Boston", 0.8);
    // Fact 999 does not exist and so was not in the prompt. The stale entry and the contradiction
    // that name it must be dropped, while their valid neighbours are still applied.
    nlohmann::json answer = {
        { "contradictions", nlohmann::json::array({ { { "fact_ids", { home, city } }, { "issue", "two homes" } }, { { "fact_ids", { home, 999 } }, { "issue", "unknown" } } }) },
        { "duplicates", nlohmann::json::array({ { { "fact_ids", { home, city } }, { "merge_to", "Queens" } } }) },
        { "stale", nlohmann::json::array({ { { "fact_id", city }, { "reason", "moved away" } }, { { "fact_id", 999 }, { "reason", "not shown" } } }) },
        { "open_loops", nlohmann::json::array({ { { "description", "Ask about the move" } } }) },
        { "summary", "The user lives in Queens." },
    };
    // The request asks for JSON, yet the reply arrives in a code fence; the parser has to accept
    // that too.
    ollama.serveGenerate("```json\n" + answer.dump() + "\n```");
    auto& dream = makeReflection(ollama.server.baseUrl());

    dream.dreamReflection();

    auto bodies = ollama.generateBodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_EQ(bodies[0]["model"], "llama3.2:3b");
    EXPECT_EQ(bodies[0]["format"], "json");
    EXPECT_EQ(bodies[0]["options"], (nlohmann::json { { "temperature", 0.2 }, { "num_predict", 1024 } }));
    EXPECT_NE(bodies[0]["prompt"].get<std::string>().find(fmt::format("[{}] [personal] city: Boston (confidence: 0.80)", city)), std::string::npos);
    EXPECT_TRUE(bodies[0]["prompt"].get<std::string>().ends_with(")\n\nReturn ONLY valid JSON, no explanation."));

    EXPECT_EQ(dream.lastDreamFactsReviewed(), 2);
    // Being marked stale lowers the city from 0.80 to 0.60. Home keeps 0.90 although it appears in
    // a contradiction and a duplicate, so those two findings do not touch confidence.
    EXPECT_NEAR(confidenceOf(city), 0.6, 1e-9);
    EXPECT_NEAR(confidenceOf(home), 0.9, 1e-9);
    EXPECT_TRUE(log.contains(fmt::format("Marked fact {} as stale: moved away", city)));
    EXPECT_FALSE(log.contains("Marked fact 999"));
    // The search result is turned into JSON text so that the check finds the issue wherever it
    // sits in the structure.
    auto signals = nlohmann::json(engine.searchContext("Facts [")).dump();
    EXPECT_NE(signals.find(fmt::format("Facts [{}, {}]: two homes", home, city)), std::string::npos);
    EXPECT_EQ(signals.find("unknown"), std::string::npos);
    ASSERT_EQ(engine.getOpenLoops().size(), 1U);
    EXPECT_EQ(engine.getOpenLoops()[0]["topic"], "Ask about the move");
    auto facts = engine.allFactsForReflection(10);
    // The summary is itself stored as a fact, in the category "reflection". The reviewed count
    // remains 2, because it covers the facts shown to the model and not this later row.
    auto summary = std::ranges::find_if(facts, [](const auto& row) { return row.key == "last_dream_summary"; });
    ASSERT_NE(summary, facts.end());
    EXPECT_EQ(std::tie(summary->category, summary->value, summary->confidence),
        std::make_tuple(std::string("reflection"), std::string("The user lives in Queens."), 1.0));
    EXPECT_TRUE(log.contains("Dream reflection complete — 2 facts reviewed"));
}

TEST_F(MemoryReflectionTest, AnIncompleteAnswerAppliesNothing)
{
    auto home = writeFact("home", "Queens", 0.9);
    // Well formed except that "open_loops" is missing. The valid stale entry must not be applied,
    // since an answer is taken whole or not at all.
    nlohmann::json answer = { { "contradictions", nlohmann::json::array() }, { "duplicates", nlohmann::json::array() },
        { "stale", nlohmann::json::array({ { { "fact_id", home }, { "reason", "old" } } }) }, { "summary", "s" } };
    ollama.serveGenerate(answer.dump());
    auto& dream = makeReflection(ollama.server.baseUrl());

    dream.dreamReflection();

    EXPECT_TRUE(log.contains("[MemoryReflection] Dream reflection: the model " + std::string(MemoryReflection::kModel) + " gave no usable answer"));
    EXPECT_NEAR(confidenceOf(home), 0.9, 1e-9);
    // A rejected answer still updates the count and the date, so these two tell that a review was
    // attempted, not that it succeeded.
    EXPECT_EQ(dream.lastDreamFactsReviewed(), 1);
    EXPECT_TRUE(dream.lastDreamDate().has_value());
    // All five keys are present here, but the id is a string; it is not converted, and the entire
    // answer is refused.
    EXPECT_EQ(parseReflectionAnswer(R"({"contradictions":[],"duplicates":[],"stale":[{"fact_id":"1","reason":"x"}],"open_loops":[],"summary":""})"), std::nullopt);
}

} // namespace
} // namespace kiv::memory::test
