/*
 * Runs the clients behind the mind cards against a scripted HTTP server and checks what they
 * parse, show and keep when an answer is bad. A test scripts a reply, starts a request, then
 * drains the main queue through settle until the client reports its result. Polling depends on a
 * manual clock, so intervals are stepped exactly and no test waits them out. Replies have to be
 * scripted before the call or clock step that triggers the request.
 */
#include "KivMindCore/AgoText.h"
#include "KivMindCore/BrainStatsSnapshot.h"
#include "KivMindCore/InsightsReading.h"
#include "KivMindCore/InstalledModels.h"
#include "KivMindCore/MemoryStatsCard.h"
#include "KivMindCore/ReZUdaziVuzuva.h"
#include "KivMindCore/TimelineCardClient.h"
#include "KivMindCore/ToolsCardClient.h"
#include "KivMindCore/ZuZActionsClient.h"

#include "KivTestSupport/NotHttpPeer.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv::mind {
namespace {

using kiv::test::ScriptedReply;

// Runs the main queue until `done` holds, at most ten seconds.
template <typename Predicate>
bool settle(ManualMainQueue& queue, Predicate done)
{
    // The deadline uses the steady clock, so a change of the system time cannot shorten or stretch
    // it. The queue is drained before each check because results become visible only through it,
    // and a timeout returns false so that the caller's assertion fails instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        queue.drain();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct GatewayFixture {
    // Gives each test its own server, home folder, queue and clock. The gateway asks for the
    // server's address through a callback and is given the in-app token that the tests look for in
    // the Authorization header.
    kiv::test::TestHttpServer server;
    kiv::test::TempDir home;
    ManualMainQueue queue;
    ManualScheduler clock;
    desktop::InAppGateway gateway { [this] { return server.baseUrl(); }, std::nullopt, std::make_shared<desktop::InAppToken>("launch-secret") };

    std::size_t requestsTo(std::string_view target) const
    {
        // Targets are compared whole, query string included: a request for a path followed by
        // ?range=week does not count as one for the bare path.
        auto all = server.requests();
        return static_cast<std::size_t>(std::ranges::count_if(all, [&](const auto& request) { return request.target == target; }));
    }
    // Each call opens the same file in the temporary home, which lets a value written through one
    // snapshot be read by a later one.
    defaults::UserDefaults settings() const { return defaults::UserDefaults(home.path() + "/ai.qavo.Kiv.json"); }
    void replyJSON(const std::string& method, const std::string& path, const nlohmann::json& body, int status = 200)
    {
        server.reply(method, path, { .status = status, .headers = { { "Content-Type", "application/json" } }, .body = body.dump() });
    }
};

// Its polls carry the desktop's in-app token, so the brain knows its own
// desktop asks and writes no request line for them.
TEST(BrainStatsSnapshot, PollsWithTheInAppTokenEveryThirtySecondsAfterEachAnswerUntilStopped)
{
    GatewayFixture f;
    f.replyJSON("GET", "/v1/memory/stats",
        { { "total_memories", 12 }, { "entity_count", 3 }, { "categories", { { "fact", 4 }, { "episode", 2 }, { "creative_session", 1 } } },
            { "army", { { "lastWatcherRun", "2026-01-02T03:04:05Z" } } } });
    // The snapshot is given the manual queue and clock, so it polls only when the test advances
    // the one and drains the other.
    BrainStatsSnapshot snapshot({ f.gateway, f.queue, f.clock, f.settings() });
    int changes = 0;
    snapshot.changed = [&] { ++changes; };

    snapshot.startPolling();
    ASSERT_TRUE(settle(f.queue, [&] { return snapshot.stats().totalMemories == 12; }));
    const auto first = f.server.requests().at(0);
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.header("Authorization"), "Bearer launch-secret");
    EXPECT_EQ(snapshot.stats().facts, 4);
    EXPECT_EQ(snapshot.stats().episodes, 2);
    EXPECT_EQ(snapshot.stats().creativeSessions, 1);
    EXPECT_EQ(snapshot.stats().preferences, 0);
    EXPECT_EQ(snapshot.stats().entityCount, 3);
    ASSERT_TRUE(snapshot.stats().lastWatcherRun);
    EXPECT_EQ(time::iso8601(*snapshot.stats().lastWatcherRun), "2026-01-02T03:04:05Z");
    EXPECT_GT(changes, 0);

    // Not JSON: the numbers stay, the error says why.
    f.server.reply("GET", "/v1/memory/stats", { .body = "<html>busy</html>" });
    // 29 seconds after the first answer nothing may be sent; the thirtieth second brings request
    // two. Its body is not JSON, so the total stays at 12 and only the error changes.
    f.clock.advance(std::chrono::seconds(29));
    f.queue.drain();
    EXPECT_EQ(f.requestsTo("/v1/memory/stats"), 1u);
    f.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settle(f.queue, [&] { return snapshot.error().has_value(); }));
    EXPECT_EQ(f.requestsTo("/v1/memory/stats"), 2u);
    EXPECT_EQ(snapshot.stats().totalMemories, 12);

    // "never" is no run, and a good answer clears the error.
    f.replyJSON("GET", "/v1/memory/stats", { { "total_memories", 13 }, { "army", { { "lastWatcherRun", "never" } } } });
    f.clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(settle(f.queue, [&] { return snapshot.stats().totalMemories == 13; }));
    EXPECT_FALSE(snapshot.stats().lastWatcherRun);
    EXPECT_FALSE(snapshot.error());

    snapshot.stopPolling();
    // Three whole intervals pass after the stop, yet the count stays at the three requests already
    // made.
    f.clock.advance(std::chrono::seconds(90));
    f.queue.drain();
    EXPECT_EQ(f.requestsTo("/v1/memory/stats"), 3u);
}

TEST(BrainStatsSnapshot, KeepsTheLastReflectAndDreamTimesInTheSettings)
{
    GatewayFixture f;
    (void)f.settings().setInteger(BrainStatsSnapshot::kLastReflectKey, 5);
    {
        // The plain integer 5 stored under the reflect key does not read as a time, so both times
        // start out empty.
        BrainStatsSnapshot snapshot({ f.gateway, f.queue, f.clock, f.settings() });
        EXPECT_FALSE(snapshot.lastReflectAt());
        EXPECT_FALSE(snapshot.lastDreamAt());
        snapshot.recordDreamFinished();
    }
    // The first snapshot is gone by now, so the dream time can only have come from the settings
    // file. The unusable reflect value still reads as none.
    BrainStatsSnapshot later({ f.gateway, f.queue, f.clock, f.settings() });
    ASSERT_TRUE(later.lastDreamAt());
    EXPECT_LT(time::Clock::now() - *later.lastDreamAt(), std::chrono::minutes(1));
    EXPECT_FALSE(later.lastReflectAt());
}

// The seeded library holds technical, identity and system scrolls only: rows
// of the hero's six kinds alone would all read 0 under a total of 7.
TEST(BrainStatsSnapshot, TheHeroRowsCountEveryCategoryOnceAndOpenWhatTheyCount)
{
    BrainStats stats;
    // The categories add up to the total: 4 + 2 + 1 + 1 + 1 + 0 = 9. The 11 entities are counted
    // apart from them.
    ASSERT_TRUE(BrainStatsSnapshot::apply(R"({"total_memories":9,"entity_count":11,
        "categories":{"technical":4,"identity":2,"system":1,"creative_session":1,"skill_learning":1,"fact":0}})", stats));
    const auto rows = heroRows(stats);
    std::int64_t counted = 0;
    // The entity row is left out of the sum because it counts entities, not memories; with it the
    // rows would give 20 instead of 9.
    for (const auto& row : rows)
        counted += row.opensEntityScrolls ? 0 : row.value;
    EXPECT_EQ(counted, stats.totalMemories);

    std::vector<std::string> keys;
    for (const auto& row : rows)
        keys.push_back(row.key);
    // The six fixed kinds come first in their own order, even at 0, and the other categories
    // follow by name. creative_session gets no row of its own, since the creative row already
    // counts it.
    EXPECT_EQ(keys, (std::vector<std::string> { "episode", "reflection", "fact", "project", "entity", "creative", "identity", "skill_learning", "system", "technical" }));
    EXPECT_EQ(rows[4], (HeroRow { "Entities", "entity", 11, {}, true }));
    // The row's key and the category it opens differ here: creative is shown, creative_session is
    // opened.
    EXPECT_EQ(rows[5], (HeroRow { "Creative", "creative", 1, "creative_session" }));
    EXPECT_EQ(rows[7], (HeroRow { "Skill learning", "skill_learning", 1, "skill_learning" }));

    // A later answer without a category drops its row.
    ASSERT_TRUE(BrainStatsSnapshot::apply(R"({"total_memories":4,"categories":{"technical":4}})", stats));
    // Six fixed rows plus technical make 7; identity, skill_learning and system are gone because
    // apply does not carry old categories over.
    EXPECT_EQ(heroRows(stats).size(), 7u);
}

TEST(MemoryStatistics, ReadsTheRouteTotalsAndLeavesAMissingArmyCounterEmpty)
{
    GatewayFixture f;
    ReZUdaziVuzuva client(f.gateway, f.queue);
    // Before the first answer a count is empty rather than 0, so a card can tell unknown from
    // none.
    EXPECT_FALSE(client.figures().memoryCount);
    f.replyJSON("GET", "/v1/memory/stats",
        { { "total_memories", 40 }, { "entity_count", 9 }, { "relationships", 6 }, { "facts_total", 7 }, { "added_last_24h", 3 }, { "pinned", 1 },
            { "categories", { { "fact", 30 }, { "preference", 10 } } }, { "army", { { "repairCycles", 2 }, { "isRunning", false } } } });
    client.fetchStats();
    // Loading is already set when fetchStats returns, before the queue is drained, so waiting for
    // it to clear cannot pass too early.
    EXPECT_TRUE(client.isLoading());
    ASSERT_TRUE(settle(f.queue, [&] { return !client.isLoading(); }));
    const auto& figures = client.figures();
    EXPECT_EQ(figures.memoryCount, 40);
    // The sample numbers differ so that a mix-up of fields shows: entityCount takes relationships
    // (6) and not entity_count (9), and factCount takes facts_total (7) and not the fact category
    // (30).
    EXPECT_EQ(figures.entityCount, 6);
    EXPECT_EQ(figures.factCount, 7);
    EXPECT_EQ(figures.addedLast24h, 3);
    EXPECT_EQ(figures.pinnedCount, 1);
    EXPECT_EQ(figures.categoryCount, 2);
    EXPECT_EQ(figures.repairCycles, 2);
    // The army object has no search counter, so the figure stays empty; isRunning was sent as
    // false and must be kept as a real false.
    EXPECT_FALSE(figures.searchesPerformed);
    EXPECT_EQ(figures.armyRunning, false);
    EXPECT_FALSE(client.error());

    f.server.reply("GET", "/v1/memory/stats", { .body = "not json" });
    client.fetchStats();
    ASSERT_TRUE(settle(f.queue, [&] { return !client.isLoading(); }));
    EXPECT_EQ(client.figures(), figures);
    EXPECT_EQ(client.error(), "The statistics answer was not a JSON object.");
}

TEST(ZuZActions, ReflectTellsWhatThePassDidOrWhyItFailed)
{
    // An empty status means that only the start of the failure text is checked, and an empty
    // narrative means that no report may be left behind.
    struct Case {
        ScriptedReply reply;
        std::string status;
        std::optional<std::string> narrative;
    };
    const std::string huge(11 * 1024 * 1024, 'x');
    // The cases that need care: closed conflicts come from factsConflictClosed (2), not
    // conflictsClosed (9). An answer without a consolidation block still counts as complete but
    // gives no report. The 502 reply has status failed and its error text is shown, while the 403
    // reply has an error without that status and is shown as its HTTP code.
    const Case cases[] = {
        { { .body = R"({"consolidation":{"observationsConsidered":3,"factsWritten":1}})" }, "Reflect complete", "Read 3 scrolls. Wrote 1 new fact." },
        { { .body = R"({"consolidation":{"observationsConsidered":0,"factsWritten":0}})" }, "Reflect complete — no new facts this pass",
            "Nothing new to reflect on right now — your ZuZ is settled." },
        { { .body = R"({"consolidation":{"observationsConsidered":12,"factsWritten":1,"factsConflictClosed":2,"conflictsClosed":9}})" },
            "Reflect complete", "Read 12 scrolls. Wrote 1 new fact. Closed 2 conflicts." },
        { { .body = R"({"status":"complete"})" }, "Reflect complete — clusters refreshed", std::nullopt },
        { { .status = 500, .body = "{}" }, "Reflect failed (HTTP 500)", std::nullopt },
        { { .status = 502, .body = R"({"status":"failed","error":"The model gave no answer.","consolidation":{"observationsConsidered":3}})" },
            "Reflect failed: The model gave no answer.", std::nullopt },
        { { .status = 403, .body = R"({"error":"Insufficient access level"})" }, "Reflect failed (HTTP 403)", std::nullopt },
        { { .body = "\"" + huge + "\"" }, "", std::nullopt },
    };
    for (const auto& c : cases) {
        // A new server for each case makes request 0 below the one this case sent.
        GatewayFixture f;
        f.server.reply("POST", "/v1/zuz/reflect", c.reply);
        ZuZActionsClient client(f.gateway, f.queue);
        int finished = 0;
        client.reflectFinished = [&] { ++finished; };
        client.runReflect();
        EXPECT_TRUE(client.isReflecting());
        EXPECT_EQ(client.statusMessage(), "Reflecting…");
        // Reflect and dream exclude each other: a dream asked for while a reflect is running is
        // not started.
        client.runDream();
        EXPECT_FALSE(client.isDreaming());
        // The finished callback comes on failure too, so a caller can rely on it to end its
        // waiting state.
        ASSERT_TRUE(settle(f.queue, [&] { return finished == 1; }));
        EXPECT_FALSE(client.isReflecting());
        if (c.status.empty()) {
            EXPECT_TRUE(client.statusMessage()->starts_with("Reflect failed: ")) << *client.statusMessage();
        } else {
            EXPECT_EQ(client.statusMessage(), c.status);
        }
        // Presence is asserted first, because the narrative check below dereferences the report.
        ASSERT_EQ(client.reflectReport().has_value(), c.narrative.has_value()) << c.status;
        if (c.narrative) {
            EXPECT_EQ(ZuZActionsClient::narrative(*client.reflectReport()), *c.narrative);
        }
        const auto sent = f.server.requests().at(0);
        EXPECT_EQ(sent.header("Authorization"), "Bearer launch-secret");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
    }
}

TEST(ZuZActions, DreamListsProposalsAndKeepStoresOnlyWhatTheGatewayAccepted)
{
    GatewayFixture f;
    // Of the four entries two survive: the one with empty text and the bare number 7 are dropped
    // without failing the whole answer.
    f.replyJSON("POST", "/v1/zuz/dream",
        { { "status", "complete" },
            { "proposals",
                { { { "id", "p1" }, { "text", "Ada walks the dog before work" }, { "importance", 0.9 }, { "source", "leap" } },
                    { { "id", "p2" }, { "text", "Short" } }, { { "text", "" } }, 7 } } });
    ZuZActionsClient client(f.gateway, f.queue);
    int dreams = 0;
    std::vector<AcceptOutcome> keeps;
    client.dreamFinished = [&] { ++dreams; };
    client.acceptFinished = [&](AcceptOutcome outcome) { keeps.push_back(outcome); };
    client.runDream();
    ASSERT_TRUE(settle(f.queue, [&] { return dreams == 1; }));
    EXPECT_EQ(client.statusMessage(), "Dream complete — 2 proposals to review");
    ASSERT_EQ(client.proposals().size(), 2u);
    // p2 came without importance or source and gets the defaults 0.7 and unknown.
    EXPECT_EQ(client.proposals()[1], (DreamProposal { "p2", "Short", 0.7, "unknown" }));
    EXPECT_EQ(client.lastDreamStatus(), "complete");

    // A 200 answer is not enough: accepted is 0, so the outcome is tooShort and both proposals
    // stay on the list for the user.
    f.replyJSON("POST", "/v1/zuz/dream/accept", { { "accepted", 0 }, { "ids", nlohmann::json::array() } });
    client.accept("p2");
    EXPECT_TRUE(client.isAccepting("p2"));
    ASSERT_TRUE(settle(f.queue, [&] { return keeps.size() == 1; }));
    EXPECT_EQ(keeps[0], AcceptOutcome::tooShort);
    EXPECT_EQ(client.statusMessage(), "Nothing stored (text too short)");
    EXPECT_EQ(client.proposals().size(), 2u);
    // The accept body carries the chosen proposal inside a proposals array, even though only one
    // is sent.
    auto sent = nlohmann::json::parse(f.server.requests().back().body);
    EXPECT_EQ(sent["proposals"][0]["id"], "p2");

    // With accepted at 1 just the stored proposal leaves the list, so p2 remains.
    f.replyJSON("POST", "/v1/zuz/dream/accept", { { "accepted", 1 }, { "ids", { 41 } } });
    client.accept("p1");
    ASSERT_TRUE(settle(f.queue, [&] { return keeps.size() == 2; }));
    EXPECT_EQ(client.statusMessage(), "Saved to ZuZ");
    ASSERT_EQ(client.proposals().size(), 1u);
    EXPECT_EQ(client.proposals()[0].id, "p2");

    // A refused accept must not lose the proposal: the status names the HTTP code and p2 is still
    // there to try again.
    f.replyJSON("POST", "/v1/zuz/dream/accept", { { "error", "forbidden" } }, 403);
    client.accept("p2");
    ASSERT_TRUE(settle(f.queue, [&] { return keeps.size() == 3; }));
    EXPECT_EQ(client.statusMessage(), "Accept failed (HTTP 403)");
    EXPECT_EQ(client.proposals().size(), 1u);
}

TEST(InstalledModels, ListsTheChatModelsSortedAndEmptiesWhenNoServerAnswers)
{
    GatewayFixture f;
    // The names arrive unsorted and include an embedding model, which is left out because the list
    // is for chat models; the subtitle therefore says 2, not 3.
    f.server.reply("GET", "/api/tags", { .body = R"({"models":[{"name":"llama3:8b"},{"name":"nomic-embed-text"},{"name":"a"}]})" });
    InstalledModels models(f.server.baseUrl(), f.queue);
    EXPECT_EQ(models.subtitle(), "Not installed yet");
    bool done = false;
    models.refresh([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_EQ(models.names(), (std::vector<std::string> { "a", "llama3:8b" }));
    EXPECT_EQ(models.subtitle(), "2 installed");

    // An answer that does not decode keeps the list; no server empties it.
    f.server.reply("GET", "/api/tags", { .body = "busy" });
    done = false;
    models.refresh([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_EQ(models.names().size(), 2u);

    // Port 9 on this machine is expected to have no listener. The refresh must still call its
    // callback, or settle would run into its deadline.
    InstalledModels absent("http://127.0.0.1:9", f.queue);
    done = false;
    absent.refresh([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_TRUE(absent.names().empty());
    EXPECT_EQ(absent.subtitle(), "Not installed yet");
}

TEST(ToolsCard, GroupsFiltersAndCountsTheGatewaysTools)
{
    GatewayFixture f;
    auto list = nlohmann::json::array();
    // Search is sent before recall, so the order checked below comes from sorting inside the group
    // and not from the server.
    for (auto name : { "memory_search", "memory_recall", "web_fetch" })
        list.push_back({ { "id", name }, { "displayName", name }, { "description", "does things" } });
    f.replyJSON("GET", "/v1/tools", list);
    ToolsCardClient client(f.gateway, f.queue);
    EXPECT_EQ(client.subtitle(""), "No tools registered");
    bool done = false;
    client.fetchTools([&] { done = true; });
    // The subtitle changes as soon as the fetch starts, before any answer has been taken from the
    // queue.
    EXPECT_EQ(client.subtitle(""), "Loading...");
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    // The part of the name before the underscore decides the group: memory_search and
    // memory_recall fall under Memory, web_fetch under Web.
    auto groups = ToolsCardClient::grouped(client.tools());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].displayName, "Memory");
    EXPECT_EQ(groups[0].tools.size(), 2u);
    EXPECT_EQ(groups[0].tools[0].displayName, "memory_recall");
    EXPECT_EQ(groups[1].displayName, "Web");
    EXPECT_EQ(groups[1].tools.size(), 1u);

    std::vector<ToolEntry> many;
    // 117 tools without "mem" in their names and three with it make 120. The filter is trimmed and
    // ignores case, so " MEM " finds memory_a, Memory_b and notes_memo.
    for (int i = 0; i < 117; ++i)
        many.push_back({ "t" + std::to_string(i), "web_tool" + std::to_string(i), "" });
    for (auto name : { "memory_a", "Memory_b", "notes_memo" })
        many.push_back({ name, name, "" });
    auto encoded = nlohmann::json::array();
    for (const auto& tool : many)
        encoded.push_back({ { "id", tool.id }, { "displayName", tool.displayName }, { "description", tool.description } });
    f.replyJSON("GET", "/v1/tools", encoded);
    done = false;
    client.fetchTools([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_EQ(client.subtitle(" MEM "), "3 of 120 tools");
    // A filter of blanks only counts as no filter, so the plain total is shown.
    EXPECT_EQ(client.subtitle("   "), "120 tools");
    EXPECT_EQ(ToolsCardClient::grouped({ { "s", "screenshot", "" }, { "c", "canvas_show", "" } }).back().displayName, "Misc");

    // The body has no error text, so the status code is all there is to show. The 120 tools read
    // earlier stay listed behind the error.
    f.server.reply("GET", "/v1/tools", { .status = 404, .body = "{}" });
    done = false;
    client.fetchTools([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_EQ(client.error(), "HTTP 404");
    EXPECT_EQ(client.tools().size(), 120u);
    // A store the brain cannot read is shown as the brain names it: the file
    // and what to restore it from, never the bare status.
    f.server.reply("GET", "/v1/tools", { .status = 503, .body = R"({"error":"…/vectors.db cannot be read: file is not a database",)"
                                                               R"("fix":"restore it from the backup …/2027-01-02T10-00-00Z.vectors.sqlite","state":"unreadable"})" });
    done = false;
    client.fetchTools([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    // The error and fix fields are joined by a semicolon, and the 503 itself does not appear.
    EXPECT_EQ(client.error(), "…/vectors.db cannot be read: file is not a database; restore it from the backup …/2027-01-02T10-00-00Z.vectors.sqlite");
    // A 3 MiB JSON string is no tool list. Some error must be set, its wording left open, and the
    // earlier tools must survive this as well.
    f.server.reply("GET", "/v1/tools", { .body = "\"" + std::string(3 * 1024 * 1024, 'x') + "\"" });
    done = false;
    client.fetchTools([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_TRUE(client.error().has_value());
    EXPECT_EQ(client.tools().size(), 120u);

    // A peer at the gateway's address that does not speak HTTP.
    kiv::test::NotHttpPeer notHttp("SSH-2.0-OpenSSH_9.2\r\n");
    // This client gets a gateway of its own that points at the peer; the first line it reads back
    // is no HTTP status line, which must end as an error and not as an empty tool list.
    ToolsCardClient elsewhere(desktop::InAppGateway([&] { return notHttp.baseUrl(); }, std::nullopt, std::make_shared<desktop::InAppToken>("launch-secret")), f.queue);
    done = false;
    elsewhere.fetchTools([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_EQ(elsewhere.error(), "Invalid response");
    EXPECT_EQ(elsewhere.subtitle(""), "Error: Invalid response");
}

TEST(Insights, BeforeTheArmyHasRunTheCardExplainsItsIdlenessAndShowsDashes)
{
    // One moment serves both for building the run times and for reading them, so the age in the
    // text does not depend on how fast the test runs.
    const auto now = time::Clock::now();
    EXPECT_EQ(InsightsReading::unread().headline, "Loading…");
    MemoryFigures idle;
    idle.armyRunning = false;
    idle.lastLibrarianRun = "never";
    idle.lastRepairRun = "never";
    auto reading = InsightsReading::of(idle, now);
    // Never having run is read from the figures as a whole: both run times say never and no
    // counter is set.
    EXPECT_TRUE(reading.hasNeverRun);
    EXPECT_EQ(reading.headline, "Idle — no sweep yet");
    EXPECT_EQ(reading.statusIcon, "moon.zzz");
    EXPECT_FALSE(reading.lastRunSummary);
    // Counters that were not sent are shown as a dash, not as 0, which would claim a sweep that
    // found nothing.
    for (const auto* value : { &reading.duplicatesRemoved, &reading.memoriesCompressed, &reading.repairCycles, &reading.conversationCount })
        EXPECT_EQ(*value, "—");

    // One finished repair is enough to leave the idle state, although the librarian still has not
    // run. The army is not running, so the headline says resting.
    MemoryFigures ran = idle;
    ran.repairCycles = 3;
    ran.lastRepairRun = time::iso8601(now - std::chrono::minutes(12));
    reading = InsightsReading::of(ran, now);
    EXPECT_EQ(reading.headline, "Army resting");
    EXPECT_EQ(reading.lastRunSummary, "Last librarian: never   ·   Last repair: 12m ago");
    EXPECT_EQ(reading.repairCycles, "3");
}

TEST(MemoryStatsCard, ReadsItsCountsOnTheIntervalOfItsStateAndSpeaksForItsOwnPasses)
{
    GatewayFixture f;
    f.replyJSON("GET", "/v1/memory/stats", { { "total_memories", 12 }, { "relationships", 4 }, { "facts_total", 2 } });
    MemoryStatsCard card(f.gateway, f.queue, f.clock);
    EXPECT_EQ(MemoryStatsCard::kTitle, "Duzoroz od Urevozadad");
    EXPECT_EQ(card.memoryCountText(), "Fetching...");
    EXPECT_EQ(card.statusText(), "Reflect or Dream — your choice");
    // Showing the card starts its first read at once, without any step of the clock.
    card.setShown(true);
    ASSERT_TRUE(settle(f.queue, [&] { return card.memoryCountText() == "12 memories"; }));
    auto reads = [&] { return f.requestsTo("/v1/memory/stats"); };
    // Moves the clock; a read it falls due for is waited for to its answer.
    auto after = [&](std::chrono::milliseconds step) {
        // The count is taken before the clock moves. If a read fell due, the card is loading after
        // the drain, and the helper waits until the server has seen it and its answer is in;
        // otherwise it returns at once, so steps with no read stay quick.
        const auto before = reads();
        f.clock.advance(step);
        f.queue.drain();
        if (card.counts().isLoading())
            settle(f.queue, [&] { return reads() > before && !card.counts().isLoading(); });
    };
    // One millisecond short of five seconds brings nothing and the next one brings the read, which
    // fixes the interval of the collapsed card.
    after(std::chrono::milliseconds(4999));
    EXPECT_EQ(reads(), 1u);
    after(std::chrono::milliseconds(1));
    EXPECT_EQ(reads(), 2u);
    card.setExpanded(true);
    // The first step after expanding is still a full 5000 ms, enough for a wait that was already
    // running. The 1500 ms step after it then shows the shorter interval of the expanded card.
    after(std::chrono::milliseconds(5000));
    EXPECT_EQ(reads(), 3u);
    after(std::chrono::milliseconds(1500));
    EXPECT_EQ(reads(), 4u);
    // A hidden card stops reading: 30 seconds would be several intervals in either state, yet the
    // count stays at 4.
    card.setShown(false);
    f.clock.advance(std::chrono::seconds(30));
    f.queue.drain();
    EXPECT_EQ(reads(), 4u);

    // With the status stubbed, the proposal in the same answer is ignored, although the complete
    // answer below lists the very same one.
    f.replyJSON("POST", "/v1/zuz/dream", { { "status", "stubbed" }, { "proposals", { { { "text", "A proposal long enough" } } } } });
    bool dreamt = false;
    card.actions().dreamFinished = [&] { dreamt = true; };
    card.actions().runDream();
    ASSERT_TRUE(settle(f.queue, [&] { return dreamt; }));
    EXPECT_EQ(card.statusText(), "Dream pass not yet wired — synthesis is the next step");
    EXPECT_TRUE(card.actions().proposals().empty());

    f.replyJSON("POST", "/v1/zuz/dream", { { "status", "complete" }, { "duration_seconds", 12 }, { "proposals", { { { "text", "A proposal long enough" } } } } });
    dreamt = false;
    card.actions().runDream();
    ASSERT_TRUE(settle(f.queue, [&] { return dreamt; }));
    // The answer's duration_seconds adds the "in 12s" part, which is absent when the gateway sends
    // no duration.
    EXPECT_EQ(card.statusText(), "Dream complete in 12s — 1 proposal to review");

    // 3.04 seconds is shown with one decimal as 3.0s, and the three counters follow as written,
    // mentions and closed.
    f.replyJSON("POST", "/v1/zuz/reflect", { { "consolidation", { { "elapsedSeconds", 3.04 }, { "factsWritten", 2 }, { "mentionsAdded", 5 }, { "factsConflictClosed", 1 } } } });
    bool reflected = false;
    card.actions().reflectFinished = [&] { reflected = true; };
    card.actions().runReflect();
    ASSERT_TRUE(settle(f.queue, [&] { return reflected; }));
    EXPECT_EQ(card.statusText(), "Reflect complete in 3.0s — 2 written, 5 mentions, 1 closed");

    // This failure follows a successful reflect, so the missing report at the end shows that the
    // old one was cleared and not left standing beside the error.
    f.server.reply("POST", "/v1/zuz/reflect", { .body = "\"" + std::string(20 * 1024 * 1024, 'x') + "\"" });
    reflected = false;
    card.actions().runReflect();
    ASSERT_TRUE(settle(f.queue, [&] { return reflected; }));
    EXPECT_TRUE(card.statusText().starts_with("Reflect failed: ")) << card.statusText();
    EXPECT_FALSE(card.actions().reflectReport());
}

TEST(Timeline, ShowsTheTwentyNewestWritesOfTheWeekNewestFirst)
{
    GatewayFixture f;
    const auto now = time::Clock::now();
    auto scrolls = nlohmann::json::array();
    // Writes 0 to 24 are 1 to 25 hours old, so a lower id is a newer write.
    for (int i = 0; i < 25; ++i)
        scrolls.push_back({ { "id", i }, { "text", "write " + std::to_string(i) }, { "category", "fact" },
            { "timestamp", time::iso8601(now - std::chrono::hours(i + 1)) } });
    // These three are 8 to 10 days old and so lie outside the week.
    for (int i = 0; i < 3; ++i)
        scrolls.push_back({ { "id", 100 + i }, { "text", "old" }, { "timestamp", time::iso8601(now - std::chrono::days(8 + i)) } });
    scrolls[0]["entities"] = { "Ada", "Grace" };
    // Entities that are not a list of names make the scroll unreadable, not nameless.
    scrolls[1]["entities"] = "Ada";
    f.replyJSON("GET", "/v1/zuz/timeline", { { "scrolls", scrolls } });
    TimelineCardClient client(f.gateway, f.queue);
    EXPECT_EQ(client.status(), "No recent activity");
    bool done = false;
    client.fetchRecentWrites([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    const auto& rows = client.recentEntries();
    // Write 1 is dropped for its malformed entities, which leaves 24 of this week. The newest
    // twenty are write 0 and writes 2 to 20, hence the last id 20.
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front().id, 0);
    EXPECT_EQ(rows.front().entities, (std::vector<std::string> { "Ada", "Grace" }));
    EXPECT_EQ(rows[1].id, 2);
    // Write 2 has no entities field at all, which reads as an empty list and keeps the row.
    EXPECT_TRUE(rows[1].entities.empty());
    EXPECT_EQ(rows.back().id, 20);
    EXPECT_EQ(client.status(), "Recent writes");
    const auto sent = f.server.requests().back();
    // rfind from position 0 is a test for the prefix, so further query parameters may follow the
    // range.
    EXPECT_EQ(sent.target.rfind("/v1/zuz/timeline?range=week", 0), 0u);
    EXPECT_EQ(sent.header("Authorization"), "Bearer launch-secret");

    // An empty answer replaces the earlier rows, and the status falls back to the text shown
    // before the first fetch.
    f.replyJSON("GET", "/v1/zuz/timeline", { { "scrolls", nlohmann::json::array() } });
    done = false;
    client.fetchRecentWrites([&] { done = true; });
    ASSERT_TRUE(settle(f.queue, [&] { return done; }));
    EXPECT_EQ(client.status(), "No recent activity");
    // 59 seconds is still given in seconds, and 86400 seconds, exactly one day, already counts as
    // 1d rather than 24 hours.
    EXPECT_EQ(agoText(now - std::chrono::seconds(59), now), "59s ago");
    EXPECT_EQ(agoText(now - std::chrono::seconds(86400), now), "1d ago");
}

} // namespace
} // namespace kiv::mind
