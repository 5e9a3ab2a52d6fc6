/*
 * Pins down how teams, tasks and their summaries behave, with and without JSON in between. One
 * test checks values computed from plain structs, the next sends the same kinds of struct through
 * encode and decode, and the last runs the default team setup. That setup reaches its store
 * through callbacks passed in by the caller, so the test supplies lambdas that write each call
 * into one shared list. Comparing the whole list checks the order of the calls as well as their
 * content.
 */
#include "KivAgents/AgentTeam.h"
#include "KivAgents/DefaultTeams.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::agents;
using namespace std::chrono_literals;

namespace {

// Meant for literals known to parse, because the result is unwrapped with no check for failure.
time::TimePoint at(const std::string& text)
{
    return time::parseIso8601(text).value();
}

} // namespace

TEST(AgentTeamTests, DerivedValues)
{
    AgentTeam team { "t", "T", "vello", { "yarrick", "tulla" }, "d", {}, std::nullopt };
    EXPECT_EQ(team.allAgentIDs(), (std::vector<std::string> { "vello", "yarrick", "tulla" }));
    // The coordinator comes first and the members follow in stored order. Nothing removes
    // duplicates, so a coordinator who is also a member appears twice.
    team.memberAgentIDs = { "vello", "tulla" };
    EXPECT_EQ(team.allAgentIDs(), (std::vector<std::string> { "vello", "vello", "tulla" }));

    // With no status given, a non-empty fourth argument makes the subtask start as blocked and an
    // empty one as pending. An explicit status wins over both.
    EXPECT_EQ(makeSubtask("s", "d", "a", { "other" }).status, SubtaskStatus::blocked);
    EXPECT_EQ(makeSubtask("s", "d", "a", {}).status, SubtaskStatus::pending);
    EXPECT_EQ(makeSubtask("s", "d", "a", { "other" }, SubtaskStatus::running).status, SubtaskStatus::running);

    TeamTask task;
    task.id = "task";
    task.createdAt = at("2026-04-15T10:00:00Z");
    task.startedAt = at("2026-04-15T10:00:05Z");
    // From 10:00:05 to 10:01:04.9 is 59.9 seconds, and the summary must say 59: the fraction is
    // dropped, not rounded up to 60.
    task.completedAt = at("2026-04-15T10:01:04Z") + 900ms;
    task.subtasks = { makeSubtask("s", "d", "a", {}) };
    task.result = TeamResult { { { "s", "one" } }, "all done", *task.completedAt };
    auto summary = summarize(task);
    EXPECT_EQ(summary.startedAt, *task.startedAt);
    EXPECT_EQ(summary.durationSeconds, 59);
    EXPECT_EQ(summary.result, "all done");
    EXPECT_EQ(summary.subtaskCount, 1);

    // Without a start time the summary shows the creation time instead, but it gives no duration
    // rather than one measured from creation.
    task.startedAt.reset();
    summary = summarize(task);
    EXPECT_EQ(summary.startedAt, task.createdAt);
    EXPECT_FALSE(summary.durationSeconds.has_value());

    TeamSharedContext board;
    board.set("k", "v");
    // Removing a key that was never set is allowed and leaves the other entries alone.
    board.remove("never set");
    EXPECT_EQ(board.get("k"), "v");
    board.remove("k");
    EXPECT_FALSE(board.get("k").has_value());
}

TEST(AgentTeamTests, JSONForms)
{
    // Every element is a pair that begins with a string, so nlohmann builds an object from the
    // list, while { "tulla" } becomes an array of one.
    const nlohmann::json team {
        { "id", "t" }, { "name", "T" }, { "coordinatorAgentID", "vello" }, { "memberAgentIDs", { "tulla" } },
        { "description", "d" }, { "createdAt", "2026-04-15T10:00:00Z" },
    };
    auto withNull = team;
    // A null lastUsedAt has to decode like a missing one, so both inputs are compared with the
    // form that lacks the key.
    withNull["lastUsedAt"] = nullptr;
    for (const auto& object : { team, withNull }) {
        auto decoded = decodeAgentTeam(object);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_FALSE(decoded->lastUsedAt.has_value());
        EXPECT_EQ(encode(*decoded), team) << "no lastUsedAt key is written while absent";
    }
    // The description is required, unlike lastUsedAt: leaving it out fails the whole decode.
    auto withoutDescription = team;
    withoutDescription.erase("description");
    EXPECT_FALSE(decodeAgentTeam(withoutDescription).has_value());

    // Fills the result and the error text but leaves two optional fields empty, so the round trip
    // covers present and absent values together.
    TeamTask task { "task", "t", "d", { makeSubtask("s", "d", "a", { "x" }) }, TeamTaskStatus::aggregating,
        TeamResult { { { "s", "r" } }, "agg", at("2026-04-15T10:02:00Z") }, at("2026-04-15T10:00:00Z"), std::nullopt, std::nullopt, "oops" };
    auto roundTrip = decodeTeamTask(encode(task));
    ASSERT_TRUE(roundTrip.has_value()) << roundTrip.error().message;
    EXPECT_EQ(*roundTrip, task);
    auto paused = encode(task);
    // An unknown status text must fail the decode instead of falling back on some default.
    paused["status"] = "paused";
    EXPECT_FALSE(decodeTeamTask(paused).has_value());
    auto execution = summarize(task);
    EXPECT_EQ(decodeTeamExecution(encode(execution)).value(), execution);

    // A board with no entries is valid, but the entries key itself has to be there.
    auto board = decodeTeamSharedContext(nlohmann::json { { "entries", nlohmann::json::object() } });
    ASSERT_TRUE(board.has_value());
    EXPECT_TRUE(board->entries.empty());
    EXPECT_FALSE(decodeTeamSharedContext(nlohmann::json::object()).has_value());
}

TEST(DefaultTeamsTests, InstallOnlyIntoAnEmptyStoreAndResetReplacesEverything)
{
    std::vector<AgentTeam> stored;
    std::vector<std::string> calls;
    // Returns a copy, so create can append to stored while the caller is still walking the list it
    // was given.
    auto existing = [&] { return stored; };
    auto create = [&](const AgentTeam& team) { calls.push_back("create " + team.id); stored.push_back(team); };
    // Only records the call and leaves stored as it is.
    auto remove = [&](const std::string& id) { calls.push_back("delete " + id); };
    auto log = [&](const std::string& line) { calls.push_back("log " + line); };

    defaultteams::installIfNeeded(existing, create, log);
    EXPECT_EQ(calls, (std::vector<std::string> { "log Installing 3 default team(s)", "create research-team", "create code-review-team",
                         "create content-creation-team", "log Default teams installed" }));
    calls.clear();
    // The first run filled stored through create, so this one finds teams and must do nothing, not
    // even log.
    defaultteams::installIfNeeded(existing, create, log);
    EXPECT_TRUE(calls.empty());

    // The changed ids show that the deletions follow what the store holds, not the ids of the
    // defaults. Both deletions come before the first create.
    stored = { defaultteams::researchTeam(), defaultteams::researchTeam() };
    stored[0].id = "a";
    stored[1].id = "b";
    defaultteams::resetToDefaults(existing, remove, create);
    EXPECT_EQ(calls, (std::vector<std::string> { "delete a", "delete b", "create research-team", "create code-review-team",
                         "create content-creation-team" }));

    EXPECT_EQ(defaultteams::researchTeam(), defaultteams::researchTeam());
    EXPECT_EQ(defaultteams::researchTeam().allAgentIDs(), (std::vector<std::string> { "vello", "yarrick", "tulla" }));
}
