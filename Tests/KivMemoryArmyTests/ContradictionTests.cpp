/*
 * Checks how a new memory displaces an older one that it contradicts. The rule functions are
 * tested alone at their limits; the fixture then runs the whole path, from the candidate through
 * the index search and the model's verdict to the writes on the old entry. The hits and the
 * verdict are scripted, so the results depend only on the handling code. What the index recorded
 * shows which entry was retired and which searches were made.
 */
#include "ArmyTestSupport.h"

#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Army/ContradictionHandling.h"
#include "KivMemory/Army/WorkerModelResolver.h"

#include <gtest/gtest.h>

namespace kiv::memory::test {
namespace {

// The defaults pass the category rule, so a test names only the value it is about. Sensitivity
// keeps its default and is set afterwards where it matters.
IndexSearchResult storedHit(std::int64_t id, std::string text, double score, double importance = 0.5, std::string category = "fact")
{
    IndexSearchResult hit;
    hit.id = id;
    hit.text = std::move(text);
    hit.score = score;
    hit.importance = importance;
    hit.category = std::move(category);
    return hit;
}

// Members are built in declaration order: the log and the query take the recorder's sink, the
// server's address and the bridge, so those must stay above them.
class ContradictionTest : public ::testing::Test {
protected:
    ContradictionTest()
    {
        ollama.serveTags({ "qwen2.5:7b" });
        // The index holds no entries but reports ten, because an index that counts zero ends the
        // pass before any search.
        index.extraCount = 10;
    }

    ContradictionServices services() { return { index, resolver, query, log }; }

    FakeModelServer ollama;
    InMemoryIndex index;
    llm::LLMBridgeRegistry bridge;
    // The model list comes from this function rather than from the fake server's tags reply.
    WorkerModelResolver resolver { [this] { return std::optional<std::vector<std::string>>(std::vector<std::string> { "qwen2.5:7b" }); } };
    RecordedLog recorded;
    ArmyLog log { recorded.sink() };
    WorkerModelQuery query { { ollama.server.baseUrl(), &bridge, {}, recorded.sink() } };
};

TEST(ContradictionRules, ScreenFactsAboutTheUserInsideTheScoreWindow)
{
    // The importance limit includes 0.5 itself. The categories below are refused even at 0.9.
    EXPECT_TRUE(contradictions::isCandidate({ "x", "preference", 0.5, {} }));
    EXPECT_FALSE(contradictions::isCandidate({ "x", "preference", 0.49, {} }));
    for (const char* category : { "episode", "technical", "reflection" })
        EXPECT_FALSE(contradictions::isCandidate({ "x", category, 0.9, {} })) << category;

    // Both ends of the score window are open: 0.41 passes, while 0.4 and 0.85 do not.
    EXPECT_TRUE(contradictions::shouldAskAbout(storedHit(1, "Lives in Porto", 0.41)));
    EXPECT_FALSE(contradictions::shouldAskAbout(storedHit(1, "Lives in Porto", 0.4)));
    EXPECT_FALSE(contradictions::shouldAskAbout(storedHit(1, "Lives in Porto", 0.85)));
    // A score of 0.6 lies inside the window, so it is the prefix alone that rules this hit out. A
    // retired entry is thus not retired again.
    EXPECT_FALSE(contradictions::shouldAskAbout(storedHit(1, "[outdated] Lives in Porto", 0.6)));
    EXPECT_FALSE(contradictions::shouldAskAbout(storedHit(1, "Talked about Porto", 0.6, 0.5, "episode")));

    // The verdict is found in any letter case, inside a longer sentence and despite surrounding
    // blanks.
    EXPECT_TRUE(contradictions::isUpdateVerdict("  this is an update, clearly\n"));
    EXPECT_FALSE(contradictions::isUpdateVerdict("DIFFERENT"));
    EXPECT_EQ(contradictions::verdictPrompt("old", "new"),
        "Does the NEW fact update, correct, or replace the OLD fact?\nThey must be about the SAME subject/topic for this to be an update.\n\n"
        "OLD: old\nNEW: new\n\nReply with ONLY one word: UPDATE or DIFFERENT");
}

TEST_F(ContradictionTest, TheFirstUpdatedHitIsRetiredAndLendsItsImportance)
{
    ollama.serveGenerate("UPDATE");
    // Both hits would be judged UPDATE, but handling stops at the first: 8 stays untouched and its
    // importance of 0.9 is not used.
    index.scriptedHits = { storedHit(7, "User lives in Porto", 0.6, 0.8), storedHit(8, "User lives in Braga", 0.6, 0.9) };

    auto result = detectContradictions({ { "User lives in Lisbon now", "personal", 0.6, { "Lisbon" } }, { "Uses vim", "technical", 0.9, {} } },
        services());

    ASSERT_EQ(result.size(), 2U);
    // The importance rises from 0.6 to the 0.8 of the retired hit; text, category and entities
    // stay as given.
    EXPECT_EQ(result[0], (ExtractedMemory { "User lives in Lisbon now", "personal", 0.8, { "Lisbon" } }));
    EXPECT_EQ(result[1].importance, 0.9);
    EXPECT_EQ(index.versions, (std::vector<std::pair<std::int64_t, std::string>> { { 7, "[outdated] User lives in Porto" } }));
    EXPECT_EQ(index.deprecated, std::vector<std::int64_t> { 7 });
    // One search for two memories: the technical one is no candidate. The search floor of 0.3 lies
    // below the 0.4 of the score window, which is applied to the hits afterwards.
    EXPECT_EQ(index.searchParameters, (std::vector<std::pair<int, double>> { { 5, 0.3 } }));
    // The log gives the id and the lengths, 19 and 24 characters. The next check makes sure that
    // the text itself stays out of it.
    EXPECT_TRUE(recorded.contains("[ZuZ·Librarian] Contradiction: memory 7 (19 chars) → new memory (24 chars)"));
    EXPECT_FALSE(recorded.contains("Porto"));
}

TEST_F(ContradictionTest, ALowerStoredImportanceIsNotTakenAndDifferentLeavesTheStoreAlone)
{
    ollama.serveGenerate("UPDATE");
    index.scriptedHits = { storedHit(3, "User likes tea", 0.6, 0.3) };
    // The stored 0.3 is below the new 0.6, so the higher value stays.
    EXPECT_EQ(processContradiction({ "User likes coffee now", "preference", 0.6, {} }, services()).importance, 0.6);

    ollama.serveGenerate("DIFFERENT");
    // The UPDATE above has already retired entry 3; without clearing, the checks for emptiness
    // would see those writes.
    index.versions.clear();
    index.deprecated.clear();
    EXPECT_EQ(processContradiction({ "User likes green tea", "preference", 0.6, {} }, services()).importance, 0.6);
    EXPECT_TRUE(index.versions.empty());
    EXPECT_TRUE(index.deprecated.empty());
}

TEST_F(ContradictionTest, AnEmptyIndexAsksNoModel)
{
    index.extraCount = 0;
    // This memory would be a candidate by category and importance, so only the empty index can
    // explain that neither a search nor a request is made.
    std::vector<ExtractedMemory> memories { { "User lives in Lisbon", "personal", 0.9, {} } };

    EXPECT_EQ(detectContradictions(memories, services()), memories);
    EXPECT_TRUE(ollama.server.requests().empty());
    EXPECT_TRUE(index.searchedQueries.empty());
}

TEST_F(ContradictionTest, ARestrictedMemoryNeverReachesTheBridge)
{
    // The local server is down for the verdict; the bridge would answer.
    WorkerModelQuery offline({ kServerDown, &bridge, {}, recorded.sink() });
    int bridgeCalls = 0;
    bridge.registerHandler([&](const std::string&, const std::string&) {
        ++bridgeCalls;
        return std::optional<std::string>("UPDATE");
    });
    auto restricted = storedHit(4, "User's bank account number is 1234", 0.6);
    restricted.sensitivity = MemorySensitivity::restricted;
    index.scriptedHits = { restricted };

    processContradiction({ "User changed bank", "fact", 0.9, {} }, { index, resolver, offline, log });
    EXPECT_EQ(bridgeCalls, 0);

    // The same offline setup with an ordinary hit does reach the bridge. This shows that the zero
    // above comes from the hit's sensitivity and not from a bridge that cannot be called.
    index.scriptedHits = { storedHit(5, "User likes tea", 0.6) };
    processContradiction({ "User likes coffee now", "preference", 0.9, {} }, { index, resolver, offline, log });
    EXPECT_EQ(bridgeCalls, 1);
    // The list was not cleared in between, so it also shows that entry 4 was never retired.
    EXPECT_EQ(index.deprecated, std::vector<std::int64_t> { 5 });
}

} // namespace
} // namespace kiv::memory::test
