// The event stream on a real stream.db in a temporary folder. The embedding
// service is the store's own seam: a recording embedder stands in for it.

#include "KivMemory/Stream/StreamStore.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace kiv::memory::test {
namespace {

using testing::ElementsAre;
using Kind = StreamStore::EventKind;

// The stored event's id, or -1 for an event the store did not take.
template <typename... Arguments>
std::int64_t appendTo(StreamStore& store, Arguments&&... arguments)
{
    return store.append(std::forward<Arguments>(arguments)...).value_or(-1);
}

// Answers from a fixed table and records each text and time limit it is asked for. The mutex is
// there for the background worker, which calls embed while the test thread waits. Tests set
// vectors, answering and onEmbed without the lock, so they must do it while no other thread is
// embedding.
class RecordingEmbedder final : public StreamEmbedder {
public:
    std::optional<std::vector<double>> embed(std::string_view text, std::optional<std::chrono::milliseconds> timeLimit) override
    {
        std::lock_guard lock(mutex);
        // Recorded before the answer is decided, so askedTexts also lists requests that got no
        // vector.
        asked.emplace_back(text);
        timeLimits.push_back(timeLimit);
        // The hook runs with the mutex held. One that called askedTexts would lock the same
        // non-recursive mutex twice.
        if (onEmbed)
            onEmbed();
        if (!answering)
            return std::nullopt;
        auto found = vectors.find(std::string(text));
        // A text without an entry gets { 1, 0 }, so tests that do not care about direction need
        // not fill the table.
        return found != vectors.end() ? found->second : std::vector<double> { 1, 0 };
    }

    // Returns a copy made under the lock, so the caller can go through it while embed adds more.
    std::vector<std::string> askedTexts()
    {
        std::lock_guard lock(mutex);
        return asked;
    }

    std::mutex mutex;
    bool answering { true };
    std::map<std::string, std::vector<double>> vectors;
    std::vector<std::string> asked;
    std::vector<std::optional<std::chrono::milliseconds>> timeLimits;
    std::function<void()> onEmbed;
};

class StreamStoreTest : public testing::Test {
protected:
    // Builds a store that is not open yet. Manual embedding is the default: vectors are then made
    // only when a test calls embedQueued, backfillOnce or searchSimilar, which keeps the order of
    // requests fixed.
    std::unique_ptr<StreamStore> makeStore(StreamStoreOptions::Embedding embedding = StreamStoreOptions::Embedding::manual)
    {
        return std::make_unique<StreamStore>(folder.path(), StreamStoreOptions { embedder, embedding, clock.function() });
    }

    // Called a second time in a test, this opens the same folder again and so finds what the
    // earlier store wrote.
    std::unique_ptr<StreamStore> openStore()
    {
        auto store = makeStore();
        store->initialize();
        return store;
    }

    kiv::test::TempDir folder;
    ManualClock clock { "2026-01-05T09:30:00Z" };
    std::shared_ptr<RecordingEmbedder> embedder = std::make_shared<RecordingEmbedder>();
};

TEST_F(StreamStoreTest, BeforeInitializeNothingIsStoredAndReadsAreEmpty)
{
    auto store = makeStore();
    auto refused = store->append(Kind::message, "desktop:chat", "user", "hello there, friend");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().file, store->databasePath());
    EXPECT_EQ(refused.error().reason, "it is not open yet");
    EXPECT_EQ(store->count(), 0);
    EXPECT_TRUE(store->query(std::nullopt, {}, std::nullopt, std::nullopt, 10).empty());
    EXPECT_EQ(store->latestSeq(), 0);
    // The cursor comes back as it was passed in. A nextSeq of 0 would send the reader back to the
    // start of the stream.
    auto page = store->fetchEventsSince(5, 10);
    EXPECT_TRUE(page.events.empty());
    EXPECT_EQ(page.nextSeq, 5);
    EXPECT_TRUE(store->searchSimilar("anything", 3, 0, 7).empty());
    EXPECT_TRUE(embedder->askedTexts().empty());
}

TEST_F(StreamStoreTest, TheBufferKeepsTheNewest2000AndRecentContextFallsBackToTheDatabase)
{
    auto store = openStore();
    // This is the oldest event, and 2000 more follow it. The total is therefore 2001, and this is
    // the one that drops out of the buffer.
    appendTo(*store, Kind::system, "other", "vello", "first event of all");
    // Events 0 to 11 go to "busy" as memory events, and the other 1988 go to "bulk" as messages.
    // The clock moves a second each time, so no two share a timestamp.
    for (int i = 0; i < 2000; ++i) {
        clock.current += std::chrono::seconds(1);
        appendTo(*store, i < 12 ? Kind::memory : Kind::message, i < 12 ? "busy" : "bulk", "vello", "event " + std::to_string(i));
    }
    auto stats = store->stats();
    EXPECT_EQ(stats["buffered_events"], 2000);
    EXPECT_EQ(stats["total_events"], 2001);
    EXPECT_EQ(stats["retention_days"], 30);
    EXPECT_EQ(stats["events_by_kind"]["memory"], 12);

    // "other" was evicted from memory: the database answers, with message
    // and tool events only; "busy" has 12 buffered events of any kind.
    EXPECT_TRUE(store->recentContext("other", 10).empty());
    auto busy = store->recentContext("busy", 10);
    // Of events 0 to 11 the last ten are 2 to 11, and recentContext gives them oldest first,
    // unlike query below.
    ASSERT_EQ(busy.size(), 10u);
    EXPECT_EQ(busy.front().content, "event 2");
    EXPECT_EQ(busy.back().content, "event 11");

    // 2001 rows match and 1000 are asked for, but a query returns at most 500.
    EXPECT_EQ(store->query(std::nullopt, {}, std::nullopt, std::nullopt, 1000).size(), 500u);
    auto memories = store->query(std::string("busy"), { Kind::memory, Kind::toolCall }, std::nullopt, std::nullopt, 3);
    EXPECT_EQ(memories.size(), 3u);
    EXPECT_EQ(memories.front().content, "event 11") << "newest first";

    // The first store is closed before another opens the same file. The new one has appended
    // nothing, so its 2000 buffered events were read back from the database.
    store.reset();
    auto reopened = openStore();
    EXPECT_EQ(reopened->stats()["buffered_events"], 2000);
}

TEST_F(StreamStoreTest, OnlyMessagesOfSixteenCharactersOrMoreAreEmbedded)
{
    auto store = openStore();
    // One character below the limit. The tool call further down is long enough but of the wrong
    // kind, so only the message of exactly sixteen is embedded.
    appendTo(*store, Kind::message, "desktop:chat", "user", std::string(15, 'a'));
    auto sixteen = appendTo(*store, Kind::message, "desktop:chat", "user", std::string(16, 'b'));
    appendTo(*store, Kind::toolCall, "desktop:chat", "vello", std::string(40, 'c'));
    EXPECT_EQ(store->embedQueued(), 1u);
    EXPECT_THAT(embedder->askedTexts(), ElementsAre(std::string(16, 'b')));
    // The short message and the tool call do not count as waiting, or the backfill would pick them
    // up again on every pass.
    EXPECT_TRUE(store->pendingEmbeddingCandidates(32).empty());

    // No answer now: the message waits, and the backfill picks it up later.
    embedder->answering = false;
    // This text is exactly sixteen characters long, counting the two spaces.
    auto later = appendTo(*store, Kind::message, "desktop:chat", "user", "sixteen chars ok");
    EXPECT_EQ(store->embedQueued(), 0u);
    ASSERT_EQ(store->pendingEmbeddingCandidates(32).size(), 1u);
    EXPECT_EQ(store->pendingEmbeddingCandidates(32)[0].id, later);
    embedder->answering = true;
    EXPECT_EQ(store->backfillOnce(), 1u);
    EXPECT_TRUE(store->pendingEmbeddingCandidates(32).empty());

    auto raw = openRaw(store->databasePath());
    // SQLite's length of a blob is in bytes: two dimensions at eight bytes each make 16.
    EXPECT_EQ(scalar(*raw, "SELECT length(embedding) FROM stream WHERE id = " + std::to_string(sixteen)), 16);
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM stream WHERE embedding IS NOT NULL"), 2);
}

TEST_F(StreamStoreTest, TheBackgroundWorkerEmbedsANewMessage)
{
    // The hook captures both by reference. They are declared before the store, so they outlive it
    // and its worker.
    std::promise<void> asked;
    std::once_flag firstAsk;
    // A second ask is a fault the count below reports; it must not end the run.
    embedder->onEmbed = [&] { std::call_once(firstAsk, [&asked] { asked.set_value(); }); };
    auto store = makeStore(StreamStoreOptions::Embedding::background);
    store->initialize();
    appendTo(*store, Kind::message, "desktop:chat", "user", "a message long enough");
    // The wait has a limit so that a worker that never asks fails the test instead of hanging it.
    // Being ready means only that the embedder was asked, not that the vector has been written.
    ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Taken now because the store no longer exists when the file is opened again below.
    auto path = store->databasePath();
    store.reset(); // waits for the worker's write
    auto raw = openRaw(path);
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM stream WHERE embedding IS NOT NULL"), 1);
    EXPECT_EQ(embedder->askedTexts().size(), 1u);
}

// The worker's order when a message lands between its queue check and its
// backfill query: the backfill embeds it first, and the queued copy is dropped.
TEST_F(StreamStoreTest, AMessageTheBackfillEmbeddedIsNotEmbeddedAgainFromTheQueue)
{
    // Embedding is manual here, so the test makes the worker's two calls itself, in the order it
    // wants to check.
    auto store = openStore();
    auto id = appendTo(*store, Kind::message, "desktop:chat", "user", "a message long enough");
    EXPECT_EQ(store->backfillOnce(), 1u);
    EXPECT_EQ(store->embedQueued(), 0u);
    EXPECT_THAT(embedder->askedTexts(), ElementsAre("a message long enough"));

    // A message whose backfill found no vector still gets one from the queue.
    embedder->answering = false;
    auto later = appendTo(*store, Kind::message, "desktop:chat", "user", "another long message");
    // The embedder was asked but gave nothing, so the row still has no vector. That is why the
    // queued copy is used below and not dropped.
    EXPECT_EQ(store->backfillOnce(), 0u);
    embedder->answering = true;
    EXPECT_EQ(store->embedQueued(), 1u);
    auto raw = openRaw(store->databasePath());
    EXPECT_EQ(scalar(*raw, "SELECT COUNT(*) FROM stream WHERE embedding IS NOT NULL AND id IN (" + std::to_string(id) + ", "
                  + std::to_string(later) + ")"),
        2);
}

TEST_F(StreamStoreTest, SearchSimilarRanksByCosineNewerFirstOnTies)
{
    auto store = openStore();
    // The query has length 2 and the twins length 1. The score is 2 / (2 * 1) = 1, where a plain
    // dot product would give 2.
    embedder->vectors = {
        { "the first twin message", { 1, 0 } },
        { "the second twin message", { 1, 0 } },
        { "an orthogonal message", { 0, 1 } },
        { "a three-dimensional one", { 1, 0, 0 } },
        { "an old matching message", { 1, 0 } },
        { "query", { 2, 0 } },
    };
    appendTo(*store, Kind::message, "old", "vello", "an old matching message");
    // Eight days puts the old message outside the seven-day window used below, so it stays out
    // even though its vector matches exactly.
    clock.advance(std::chrono::hours(24 * 8));
    auto first = appendTo(*store, Kind::message, "desktop:chat", "", "the first twin message");
    clock.advance(std::chrono::hours(1));
    auto second = appendTo(*store, Kind::message, "ios:chat", "vello", "the second twin message");
    appendTo(*store, Kind::message, "desktop:chat", "vello", "an orthogonal message");
    auto other = appendTo(*store, Kind::message, "desktop:chat", "vello", "a three-dimensional one");
    store->embedQueued();
    EXPECT_EQ(store->backfillOnce(), 0u) << "the old message was embedded at append too";

    // The twins score 1, while the orthogonal and the three-dimensional messages score 0 and fall
    // below 0.3. The tie goes to the later twin.
    auto hits = store->searchSimilar("query", 3, 0.3, 7);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, second);
    EXPECT_EQ(hits[1].id, first);
    EXPECT_DOUBLE_EQ(hits[0].score, 1.0);
    EXPECT_FALSE(hits[1].agentID) << "an empty agent id reads as none";
    // The last request was the query's own, and it carries a time limit.
    EXPECT_EQ(embedder->timeLimits.back(), StreamStore::queryEmbedTimeLimit);

    // With a threshold of 0 the two messages that score 0 are let in, which makes four. The old
    // message is still outside the window.
    auto everything = store->searchSimilar("query", 10, 0, 7);
    EXPECT_EQ(everything.size(), 4u);
    EXPECT_EQ(std::ranges::count(everything, other, &StreamStore::StreamSearchHit::id), 1) << "another dimension scores 0";

    auto asked = embedder->askedTexts().size();
    EXPECT_TRUE(store->searchSimilar("", 3, 0, 7).empty());
    EXPECT_EQ(embedder->askedTexts().size(), asked) << "an empty query asks for no vector";
    EXPECT_TRUE(store->searchSimilar("query", 0, 0, 7).empty());
}

TEST_F(StreamStoreTest, PurgeKeepsMemoryAndSystemEventsAndTheSequenceNeverGoesBack)
{
    auto store = openStore();
    EXPECT_EQ(store->latestSeq(), 0);
    appendTo(*store, Kind::memory, "c", "vello", "kept memory");
    appendTo(*store, Kind::message, "c", "vello", "old message");
    auto third = appendTo(*store, Kind::toolCall, "c", "vello", "old call");
    EXPECT_EQ(store->latestSeq(), third);
    // Forty days is past the 30-day retention, so the three events so far are old enough to purge.
    clock.advance(std::chrono::hours(24 * 40));
    // The parent given here is the tool call that the purge below removes.
    auto fresh = appendTo(*store, Kind::message, "c", "vello", "fresh", std::map<std::string, std::string> { { "role", "user" } }, third, std::string("brenn"));

    // The message and the tool call go. The memory event is just as old but stays because of its
    // kind.
    EXPECT_EQ(store->purgeOldEvents(), 2);
    EXPECT_EQ(store->countByKind(), (std::map<std::string, std::int64_t> { { "memory", 1 }, { "message", 1 } }));
    EXPECT_EQ(store->latestSeq(), fresh);

    // Two rows are left, but the page holds only the message: the memory event is not part of this
    // feed.
    auto page = store->fetchEventsSince(0, 10);
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_EQ(page.nextSeq, fresh);
    // A limit of 0 returns the cursor unchanged.
    auto none = store->fetchEventsSince(fresh, 0);
    EXPECT_EQ(none.nextSeq, fresh);

    auto events = store->query(std::nullopt, {}, std::string("brenn"), std::nullopt, 10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].metadata, (std::map<std::string, std::string> { { "role", "user" } }));
    // Purging the parent row leaves the child's link to it in place.
    EXPECT_EQ(events[0].parentID, third);
}

TEST_F(StreamStoreTest, AReopenedStoreReadsTheSequenceBackEvenWhenEveryRowIsGone)
{
    std::int64_t last = 0;
    {
        auto store = openStore();
        appendTo(*store, Kind::message, "c", "vello", "first");
        last = appendTo(*store, Kind::message, "c", "vello", "second");
        // The rows are deleted through a second connection, so the store is not told. The sequence
        // must not depend on the highest id still in the table.
        run(*openRaw(store->databasePath()), "DELETE FROM stream");
        EXPECT_EQ(store->latestSeq(), last);
    }
    auto reopened = openStore();
    EXPECT_EQ(reopened->latestSeq(), last);
    // Starting again from 1 would hide new events from a reader whose cursor already stands at
    // last.
    EXPECT_EQ(appendTo(*reopened, Kind::message, "c", "vello", "third"), last + 1);
    EXPECT_EQ(reopened->latestSeq(), last + 1);
}

TEST_F(StreamStoreTest, BadRowsAndMetadataReadAsTheStoreSays)
{
    auto store = openStore();
    auto plain = appendTo(*store, Kind::message, "c", "vello", "no metadata");
    auto raw = openRaw(store->databasePath());
    EXPECT_EQ(scalar(*raw, "SELECT metadata_json = '{}' FROM stream WHERE id = " + std::to_string(plain)), 1);
    // The metadata is valid JSON, but its value is a number where the store keeps strings. The row
    // must still be read, with empty metadata.
    run(*raw, "INSERT INTO stream (timestamp, kind, channel_key, agent_id, content, metadata_json) VALUES (1e9, 'message', 'c', 'v', 'numbers', '{\"n\":1}')");
    run(*raw, "INSERT INTO stream (timestamp, kind, channel_key, agent_id, content) VALUES (2e9, 'gossip', 'c', 'v', 'unknown kind')");
    raw.reset();

    auto events = store->query(std::string("c"), {}, std::nullopt, std::nullopt, 10);
    // Three rows are in the channel. The one of unknown kind is left out without failing the whole
    // query.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].metadata.empty());
    EXPECT_TRUE(events[1].metadata.empty());
    store.reset();
    // Filling the buffer on opening skips the unknown kind as well, so two of the three rows are
    // loaded.
    EXPECT_EQ(openStore()->stats()["buffered_events"], 2);
}

} // namespace
} // namespace kiv::memory::test
