// The chat turn's memory enrichment: its message detectors, the identity
// facts it picks, the timed recall and the prompt it puts together.

#include "KivBrain/Chat/Turn/UserContextEnrichment.h"

#include <gtest/gtest.h>

#include <future>

#include <condition_variable>
#include <mutex>

namespace kiv::brain::chat {
namespace {

// Each text goes through all three detectors, so a row also fixes which of them must stay silent.
TEST(UserContextEnrichment, DetectorsReadTheMessage)
{
    struct Case {
        const char* text;
        bool recall;
        bool stats;
        bool introspection;
    };
    // Capitals do not matter, as "Tell me about my sister" shows. "my stats" asks for the user's
    // numbers while "stats" alone does not, and a message of spaces matches nothing.
    const Case cases[] = {
        { "Tell me about my sister", true, false, false },
        { "what’s my dog called", false, false, false }, // typographic apostrophe
        { "   ", false, false, false },
        { "read me the poem called ozymandias", true, false, false },
        { "my stats", false, true, false },
        { "stats", false, false, false },
        { "describe me", false, false, true },
        { "you told me about the hives", true, false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksLikeRecallIntent(c.text), c.recall) << c.text;
        EXPECT_EQ(isStatsQuery(c.text), c.stats) << c.text;
        EXPECT_EQ(isIntrospectionQuery(c.text), c.introspection) << c.text;
    }
    // The size at the end decides here: 70b and 405B are too large to be small, 7b is not. It is
    // found after a colon as well as after a dash, and with either case of the letter.
    EXPECT_FALSE(isSmallLocalModel("llama3.1:70b"));
    EXPECT_FALSE(isSmallLocalModel("Llama-3.1-405B"));
    EXPECT_TRUE(isSmallLocalModel("qwen2.5:7b"));
    EXPECT_TRUE(isSmallLocalModel(""));
}

// Builds an entry with a text made from its id. Tests name only what the choice of facts depends
// on: category, importance, pin, age and sensitivity.
memory::IndexEntry entry(std::int64_t id, std::string category, double importance, bool pinned, int day,
    memory::MemorySensitivity sensitivity = memory::MemorySensitivity::internal_)
{
    memory::IndexEntry e;
    e.id = id;
    e.text = "memory " + std::to_string(id);
    e.category = std::move(category);
    e.importance = importance;
    e.pinned = pinned;
    // Only the order of the days matters: an entry of day 2 is 24 hours younger than one of day 1.
    e.timestamp = time::TimePoint(std::chrono::hours(24 * day));
    e.sensitivity = sensitivity;
    return e;
}

// Pinned entries come first, then the more important ones, and the younger one wins a tie.
TEST(UserContextEnrichment, IdentityFactsPutPinnedFirstAndDropWeakOnes)
{
    auto picked = identityFactEntries(
        {
            entry(1, "fact", 0.9, false, 1),
            entry(2, "fact", 0.1, true, 1),
            entry(3, "fact", 0.59, false, 1),
            entry(4, "preference", 0.6, false, 1),
            entry(5, "preference", 0.6, false, 2),
            entry(6, "Fact", 0.9, false, 1),
            entry(7, "fact", 0.9, false, 1, memory::MemorySensitivity::restricted),
        },
        8);
    std::vector<std::int64_t> ids;
    for (const auto& e : picked)
        ids.push_back(e.id);
    // Entry 2 leads with an importance of only 0.1 because it is pinned. Then comes 1 with 0.9,
    // then 5 before 4, both at 0.6 but 5 a day younger. Entry 3 misses out at 0.59 while 0.6 is
    // enough, 6 because "Fact" is not "fact", and 7 because it is restricted.
    EXPECT_EQ(ids, (std::vector<std::int64_t> { 2, 1, 5, 4 }));
    // Both entries would qualify, so the result is held to one by the limit alone.
    EXPECT_EQ(identityFactEntries({ entry(1, "fact", 0.9, false, 1), entry(2, "fact", 0.8, false, 1) }, 1).size(), 1u);
}

TEST(UserContextEnrichment, ATimedRecallGivesTheFallbackWhenTheOperationIsLate)
{
    // The operation returns at once, so the 30 seconds are a wide margin and not a waiting time.
    auto quick = recallWithTimeout<std::vector<int>>(std::chrono::seconds(30), {}, [](std::stop_token) { return std::vector<int> { 7 }; });
    EXPECT_EQ(quick, std::vector<int> { 7 });

    // An operation that only ends when asked to stop.
    auto late = recallWithTimeout<std::vector<int>>(std::chrono::milliseconds(1), { -1 }, [](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The condition is never true, so only the stop request ends this wait. The 7 that follows
        // comes too late and is dropped in favour of the fallback.
        wake.wait(lock, stop, [] { return false; });
        return std::vector<int> { 7 };
    });
    EXPECT_EQ(late, std::vector<int> { -1 });
}

TEST(UserContextEnrichment, ALateRecallIsLeftRunningWithItsOwnerAndTheCallDoesNotWaitForIt)
{
    // The operation ignores its stop token and ends only once the test has
    // seen the call return: a call that waited for it would never return.
    auto release = std::make_shared<std::promise<void>>();
    // The shared future is copied into the operation, which can then wait on it without touching
    // the test's own variables.
    auto released = release->get_future().share();
    LateRecalls late;
    auto answer = recallWithTimeout<std::vector<int>>(
        std::chrono::milliseconds(1), { -1 },
        [released](std::stop_token) {
            released.wait();
            return std::vector<int> { 7 };
        },
        &late);
    EXPECT_EQ(answer, std::vector<int> { -1 });
    // Certain and not a matter of timing: the operation cannot end before the promise is set
    // below.
    EXPECT_EQ(late.running(), 1u);
    // Must come before joinAll, which waits for the operation and would otherwise never return.
    release->set_value();
    late.joinAll();
    EXPECT_EQ(late.running(), 0u);
}

TEST(UserContextEnrichment, PromptPutsTheUserBlockBeforeThePersona)
{
    // Only the two names are set, so the block holds nothing but them and there is no manifest to
    // announce.
    UserContextSources sources;
    sources.fullUserName = "Brenn Hale";
    sources.shortUserName = "brenn";
    UserContextRequest request { std::string("You are Vello."), "how are the hives on the north field doing", RoutingTier::cloud, "claude", 1 };
    auto context = buildUserContext(request, sources);
    // A blank line separates the user block from the persona, and the persona itself is unchanged.
    EXPECT_EQ(context.prompt, "About the person you are talking to:\n- Name: Brenn Hale\n- Short name / login: brenn\n\nYou are Vello.");
    EXPECT_FALSE(context.manifest);

    // The sources are the same as before, so the names are left out as well, not only the
    // memories.
    request.userMessage = "thanks!";
    EXPECT_EQ(buildUserContext(request, sources).prompt, "You are Vello.") << "a short plain message skips memory";

    UserContextSources nameless;
    request.userMessage = "how are the hives on the north field doing";
    EXPECT_EQ(buildUserContext(request, nameless).prompt, "You are Vello.") << "a header alone is no block";
}

} // namespace
} // namespace kiv::brain::chat
