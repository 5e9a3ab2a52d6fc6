// The per-agent continuity files on real files in a temporary folder,
// reopened to show what was written.

#include "KivBase/Files.h"
#include "KivMemory/ContinuityStores.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <filesystem>

namespace kiv::memory::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// A date in the continuity files' form, `hours` after 2026-01-01.
std::string fmt(int hours)
{
    // Example: fmt(10) gives 2026-01-01T10:00:00Z, a whole number of seconds without a fraction.
    return time::iso8601(at("2026-01-01T00:00:00Z") + std::chrono::hours(hours));
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// with the clock back at 09:30. Within a test the stores opened through options() share both,
// which lets a second open() read the first one's files.
class ContinuityTest : public testing::Test {
protected:
    ContinuityOptions options() { return { folder.path(), clock.function() }; }
    nlohmann::json fileJSON(std::string_view name) { return nlohmann::json::parse(*base::readFile(folder.file(std::string(name)))); }
    void writeFile(std::string_view name, std::string_view contents) { ASSERT_TRUE(base::writeFileAtomically(folder.file(std::string(name)), contents)); }
    std::vector<std::string> asideFiles(std::string_view name)
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            auto file = entry.path().filename().string();
            if (file.starts_with(std::string(name) + ".unreadable-"))
                found.push_back(entry.path().string());
        }
        return found;
    }

    kiv::test::TempDir folder;
    // Time stands still between advance() calls, so entries written without one share a timestamp.
    // A test that checks order by time has to advance first.
    ManualClock clock { "2026-01-05T09:30:00Z" };
};

// The seed counts as version 0 until the first real change, which stores it as version 1 and makes
// the new text version 2. After 25 changes the current version is 26, and of the replaced versions
// 1 to 25 the cap of twenty leaves 25 down to 6, newest first.
TEST_F(ContinuityTest, SelfBookStartsFromSeedsAndKeepsTwentyVersionsOfHistory)
{
    auto book = SelfBook::open(options());
    // "VEE" resolves to the same agent as "vello": the fragment asked for under "vello" below must
    // contain this very seed text.
    auto seed = book->snapshot("VEE");
    EXPECT_THAT(seed.selfImage, StartsWith("I am Vello — the operating presence inside Kiv."));
    EXPECT_EQ(seed.version, 0);
    EXPECT_EQ(seed.updatedAt, time::TimePoint {});
    EXPECT_TRUE(book->history("vello").empty());
    EXPECT_EQ(book->preambleFragment("vello"),
        "Who you are (from your own SelfBook — speak from inside this, don't quote it):\n" + seed.selfImage
            + "\n\nValues you hold:\n- be useful — refuse hollow agreement\n- don't confabulate — say so when you don't know\n"
              "- honor the pair — what you and Brenn build together is the work\n"
              "- carry the through-line — pick up where the last conversation left");
    EXPECT_EQ(book->preambleFragment("stranger"), "");
    EXPECT_EQ(book->snapshot("stranger").version, 0);

    // Text that is blank after trimming is dropped even though the values differ from the seed's.
    // The missing file proves that nothing was written.
    book->applyDiff("vello", " \n ", { "x" }, "blank");
    EXPECT_FALSE(base::fileExists(folder.file("self-book.json")));

    for (int change = 1; change <= 25; ++change) {
        // An hour per change gives each version its own updatedAt; 25 hours after 2026-01-05 09:30
        // is the 2026-01-06 10:30 expected in the file below.
        clock.advance(std::chrono::hours(1));
        book->applyDiff("vello", "  image " + std::to_string(change) + "\n", { "v" }, " because " + std::to_string(change) + " ");
    }
    auto history = book->history("vello");
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front().version, 25);
    EXPECT_EQ(history.back().version, 6);
    // A history entry carries the evidence of the change that replaced it, not of the one that
    // made it: version 25 holds the text "image 24" and the reason "because 25".
    EXPECT_EQ(history.front().evidence, "because 25");
    EXPECT_EQ(book->snapshot("vello").version, 26);
    EXPECT_EQ(book->snapshot("vello").selfImage, "image 25");

    // Same text and values: nothing; values in another order: a change.
    book->applyDiff("vello", "image 25", { "v" }, "again");
    EXPECT_EQ(book->snapshot("vello").version, 26);

    // The first book is still open here, so what the second one reads must have been written
    // during applyDiff() and not on destruction.
    auto reopened = SelfBook::open(options());
    EXPECT_EQ(reopened->snapshot("vello").version, 26);
    EXPECT_EQ(reopened->history("vello"), history);
    auto file = fileJSON("self-book.json");
    EXPECT_EQ(file["agents"]["vello"]["updatedAt"], "2026-01-06T10:30:00Z");
}

TEST_F(ContinuityTest, SelfBookFirstChangeStoresTheSeedAndRevertRestoresUnderANewVersion)
{
    auto book = SelfBook::open(options());
    book->applyDiff("ysolt", "I am new.", { "b", "a" }, "first");
    auto history = book->history("ysolt");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].version, 1);
    EXPECT_THAT(history[0].selfImage, StartsWith("I am Ysolt"));

    book->revertToVersion("ysolt", 1, "  too cold ");
    auto restored = book->snapshot("ysolt");
    EXPECT_EQ(restored.version, 3);
    EXPECT_THAT(restored.selfImage, StartsWith("I am Ysolt"));
    EXPECT_EQ(book->history("ysolt").front().evidence, "vetoed by Brenn: too cold");
    EXPECT_EQ(book->history("ysolt").front().values, (std::vector<std::string> { "b", "a" }));

    // Neither call finds the version it names in a history, so both do nothing. Otherwise the
    // first would make a version 4 out of text that is already current.
    book->revertToVersion("ysolt", 3, "current is never in the history");
    book->revertToVersion("nobody", 1, "no book");
    EXPECT_EQ(book->snapshot("ysolt").version, 3);

    // Clearing removes the agent's whole entry, so the next snapshot is the seed at version 0
    // again, while the file stays behind with an empty agents object.
    book->clear("ysolt");
    EXPECT_EQ(book->snapshot("ysolt").version, 0);
    EXPECT_EQ(fileJSON("self-book.json"), nlohmann::json::parse(R"({"agents":{}})"));
}

// Reading and writing treat an undecodable file differently: open() and snapshot() fall back to
// the seed and leave it alone, and the first write moves it aside so that its contents survive.
TEST_F(ContinuityTest, AnUndecodableFileIsMovedAsideBeforeTheNextWrite)
{
    struct Case {
        std::string_view name;
        std::string contents;
    };
    const std::string bookWithoutHistory = R"({"agents":{"vello":{"selfImage":"mine","updatedAt":"2026-01-01T00:00:00Z","values":[],"version":2}}})";
    for (const Case& bad : { Case { "not JSON", "{ this is not json" }, Case { "missing history", bookWithoutHistory },
             Case { "date with fraction", R"({"agents":{"vello":{"history":[],"selfImage":"mine","updatedAt":"2026-01-01T00:00:00.5Z","values":[],"version":2}}})" } }) {
        SCOPED_TRACE(std::string(bad.name));
        // The clock isn't advanced between cases, so they all produce the same stamp in the moved
        // file's name. Separate folders keep them from colliding.
        kiv::test::TempDir own;
        ASSERT_TRUE(base::writeFileAtomically(own.file("self-book.json"), bad.contents));
        auto book = SelfBook::open({ own.path(), clock.function() });
        EXPECT_EQ(book->snapshot("vello").version, 0) << "falls back to the seed";
        EXPECT_EQ(*base::readFile(own.file("self-book.json")), bad.contents) << "reading alone touches nothing";

        book->applyDiff("vello", "new image", {}, "change");
        auto moved = std::filesystem::path(own.file("self-book.json.unreadable-20260105T093000Z"));
        ASSERT_TRUE(std::filesystem::exists(moved));
        EXPECT_EQ(*base::readFile(moved.string()), bad.contents);
        EXPECT_EQ(SelfBook::open({ own.path(), {} })->snapshot("vello").selfImage, "new image");

        // The clock still shows the same time, so a second move would aim at the same name and
        // could replace the old contents with "new image"; comparing them catches that.
        book->applyDiff("vello", "newer image", {}, "change");
        EXPECT_EQ(*base::readFile(moved.string()), bad.contents) << "moved aside once, then plain writes";
    }
}

// append() returns the stored row, or an empty result when it refuses one. Weights below 5 are
// refused and those above 10 are cut to 10, so 4 is rejected, 5 stays 5 and 12 becomes 10.
TEST_F(ContinuityTest, RelationalLedgerRefusesLightRowsCapsWeightsAndKeepsTwoHundredPerDyad)
{
    auto ledger = RelationalLedger::open(options());
    using Kind = RelationalLedger::Kind;
    EXPECT_FALSE(ledger->append("vello", "brenn", Kind::ritual, "too light", 4, { "c" }));
    EXPECT_FALSE(base::fileExists(folder.file("relational-ledger.json")));
    EXPECT_FALSE(ledger->append("vello", "brenn", Kind::ritual, " \n ", 7, { "c" }));
    EXPECT_FALSE(ledger->append("vello", "brenn", Kind::ritual, "no evidence", 7, {}));
    EXPECT_EQ(ledger->append("vello", "brenn", Kind::ritual, "floor", 5, { "c" })->weight, 5);
    clock.advance(std::chrono::hours(1));
    // Both names are matched without regard to case, so this row joins the dyad that the
    // lower-case row began.
    EXPECT_EQ(ledger->append("Vello", "BRENN", Kind::inJoke, " heavy ", 12, { "c" })->weight, 10);
    EXPECT_EQ(ledger->rows("vello", "brenn").front().summary, "heavy");

    ledger->append("kolgar", "brenn", Kind::tempo, "other dyad", 6, { "c" });
    EXPECT_EQ(ledger->rows("vello", "brenn").size(), 2u);

    // A full dyad on file: the 201st row pushes out the oldest.
    auto file = fileJSON("relational-ledger.json");
    // All 200 rows share one time, a day before the clock, so which of them goes and how they are
    // ordered depends on their stored position alone.
    auto full = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        full.push_back({ { "createdAt", "2026-01-04T00:00:00Z" }, { "evidencePointers", { "c" } }, { "id", Uuid::random().text() },
            { "kind", "origin" }, { "summary", "row " + std::to_string(i) }, { "weight", 6 } });
    }
    file["dyads"]["vello:brenn"] = full;
    writeFile("relational-ledger.json", file.dump());
    auto reopened = RelationalLedger::open(options());
    reopened->append("vello", "brenn", Kind::ritual, "newest", 8, { "c" });
    auto rows = reopened->rows("vello", "brenn");
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.front().summary, "newest");
    EXPECT_EQ(rows[1].summary, "row 1") << "row 0 was pushed out; equal times keep their stored order";
    EXPECT_EQ(reopened->rows("kolgar", "brenn").size(), 1u);
    EXPECT_EQ(RelationalLedger::open(options())->rows("vello", "brenn").size(), 200u);
    EXPECT_TRUE(fileJSON("relational-ledger.json")["dyads"].contains("vello:brenn"));
}

// When recent() is called, the rows are 31 days, 20 days, 25 hours, 1 hour and 1 hour old. The
// 30-day window drops the first in spite of its top weight of 10, and the one-day window drops the
// 25-hour row as well as the 20-day one.
TEST_F(ContinuityTest, RelationalRecentOrdersByWeightThenTimeWithinItsWindow)
{
    auto ledger = RelationalLedger::open(options());
    using Kind = RelationalLedger::Kind;
    ledger->append("vello", "brenn", Kind::origin, "origin long ago", 10, { "c" });
    clock.advance(std::chrono::hours(24 * 11));
    ledger->append("vello", "brenn", Kind::calibration, "twenty days ago", 9, { "c" });
    clock.advance(std::chrono::hours(24 * 20 - 25));
    ledger->append("vello", "brenn", Kind::tempo, "older seven", 7, { "c" });
    clock.advance(std::chrono::hours(24));
    ledger->append("vello", "brenn", Kind::inJoke, "newer seven", 7, { "c" });
    ledger->append("vello", "brenn", Kind::ritual, "today six", 6, { "c" });
    clock.advance(std::chrono::hours(1));

    auto summaries = [](const std::vector<RelationalLedger::Row>& rows) {
        std::vector<std::string> texts;
        for (const auto& row : rows)
            texts.push_back(row.summary);
        return texts;
    };
    EXPECT_THAT(summaries(ledger->recent("vello", "brenn", 10, 30)), ElementsAre("twenty days ago", "newer seven", "older seven", "today six"));
    EXPECT_THAT(summaries(ledger->recent("vello", "brenn", 10, 1)), ElementsAre("newer seven", "today six"));
    // The fragment follows the same ranking and leaves out "today six", the lightest and fourth in
    // line, and the origin row beyond the window.
    EXPECT_EQ(ledger->preambleFragment("vello", "brenn"),
        "Between you and the user (drawn from things you've actually done together — don't invent):\n"
        "- [calibration] twenty days ago\n- [in_joke] newer seven\n- [tempo] older seven");
    EXPECT_EQ(ledger->preambleFragment("drevn", "brenn"), "");
}

// touchProject() finds a project by agent and trimmed name, ignoring case, or creates it as an
// idea. Touching a shipped one sets it in progress, while a blocked one stays blocked.
TEST_F(ContinuityTest, TrajectoryTouchesByNameRevivesFinishedProjectsAndPrunesOnlyFinishedOnes)
{
    auto store = TrajectoryStore::open(options());
    using Status = TrajectoryStore::Status;
    EXPECT_FALSE(store->touchProject("vello", " \n", std::nullopt, std::nullopt));
    auto created = store->touchProject("vello", "  Garden Shed ", std::nullopt, std::string("C1"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "Garden Shed");
    EXPECT_EQ(created->status, Status::idea);

    clock.advance(std::chrono::hours(1));
    // An empty brief is filled in by a later touch, but one already set is kept, which is why
    // "other" is ignored further down. A nullopt conversation likewise leaves "C1" in place.
    auto touched = store->touchProject("vello", "garden shed", std::string("Build a small shed for the tools."), std::nullopt);
    EXPECT_EQ(touched->id, created->id);
    EXPECT_EQ(touched->name, "Garden Shed");
    EXPECT_EQ(touched->brief, "Build a small shed for the tools.");
    EXPECT_EQ(touched->lastConversationId, "C1");
    EXPECT_GT(touched->lastActivityAt, created->lastActivityAt);
    EXPECT_EQ(store->touchProject("vello", "GARDEN SHED", std::string("other"), std::nullopt)->brief, "Build a small shed for the tools.");

    store->transitionStatus("vello", created->id, Status::shipped, std::nullopt);
    EXPECT_EQ(store->touchProject("vello", "Garden Shed", std::nullopt, std::nullopt)->status, Status::inProgress);
    store->transitionStatus("vello", created->id, Status::blocked, std::nullopt);
    EXPECT_EQ(store->touchProject("vello", "Garden Shed", std::nullopt, std::nullopt)->status, Status::blocked);

    auto before = store->projects("vello", 1).front().lastActivityAt;
    // Without this hour a stray write would leave the same timestamp and go unnoticed.
    clock.advance(std::chrono::hours(1));
    store->transitionStatus("vello", created->id, Status::blocked, std::string("C9"));
    EXPECT_EQ(store->projects("vello", 1).front().lastActivityAt, before) << "same status changes nothing";

    for (int i = 0; i < 51; ++i)
        store->appendDecision("vello", created->id, "decision " + std::to_string(i), std::nullopt);
    // "decision 0" fell out at the 51st entry. The blank one must not count: had it been stored,
    // "decision 1" would be gone too.
    store->appendDecision("vello", created->id, "  ", std::nullopt);
    auto decisions = store->projects("vello", 1).front().decisions;
    ASSERT_EQ(decisions.size(), 50u);
    EXPECT_EQ(decisions.front().summary, "decision 1");

    // Three of 200 projects finished; the 201st removes the earliest finished one.
    kiv::test::TempDir own;
    auto projects = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        // The finished projects are p10, p20 and p30, and fmt(i) makes p10 the one with the oldest
        // activity. p0 to p9 are older still but unfinished, so pruning passes over them.
        bool shipped = i == 10 || i == 20 || i == 30;
        KIV_GCC_STRING_CONCAT_BEGIN
        projects.push_back({ { "brief", "" }, { "decisions", nlohmann::json::array() }, { "id", Uuid::random().text() },
            { "lastActivityAt", fmt(i) }, { "name", "p" + std::to_string(i) }, { "status", shipped ? "shipped" : "in_progress" } });
        KIV_GCC_STRING_CONCAT_END
    }
    ASSERT_TRUE(base::writeFileAtomically(own.file("trajectory.json"), nlohmann::json { { "agents", { { "drevn", { { "projects", projects } } } } } }.dump()));
    auto full = TrajectoryStore::open({ own.path(), clock.function() });
    full->touchProject("drevn", "p200", std::nullopt, std::nullopt);
    // A limit of 500 lies above the cap of 200, so the size shows what is stored and not what the
    // limit cut off.
    auto kept = full->projects("drevn", 500);
    EXPECT_EQ(kept.size(), 200u);
    auto named = [&](std::string_view name) { return std::ranges::count(kept, name, &TrajectoryStore::Project::name); };
    EXPECT_EQ(named("p10"), 0);
    EXPECT_EQ(named("p20"), 1);
    EXPECT_EQ(TrajectoryStore::open({ own.path(), {} })->projects("drevn", 500).size(), 200u);

    // All active: the 201st is kept, above the cap.
    for (const auto& project : full->projects("drevn", 500))
        full->transitionStatus("drevn", project.id, Status::inProgress, std::nullopt);
    full->touchProject("drevn", "p201", std::nullopt, std::nullopt);
    EXPECT_EQ(full->projects("drevn", 500).size(), 201u);
}

// Active projects come before finished ones, and among the active ones the latest activity leads.
// Blocked counts as active, so "Blocked thing" goes ahead of "Shipped thing", which is a day
// newer.
TEST_F(ContinuityTest, TrajectoryOrdersActiveFirstAndShowsThreeActiveProjectsInItsFragment)
{
    auto store = TrajectoryStore::open(options());
    using Status = TrajectoryStore::Status;
    auto blocked = store->touchProject("vello", "Blocked thing", std::nullopt, std::nullopt);
    store->transitionStatus("vello", blocked->id, Status::blocked, std::nullopt);
    clock.advance(std::chrono::hours(24));
    auto shipped = store->touchProject("vello", "Shipped thing", std::nullopt, std::nullopt);
    store->transitionStatus("vello", shipped->id, Status::shipped, std::nullopt);
    EXPECT_EQ(store->projects("vello", 5).front().name, "Blocked thing");
    // A limit of 0 means no projects, not no limit.
    EXPECT_TRUE(store->projects("vello", 0).empty());

    for (std::string name : { "One", "Two", "Three" }) {
        clock.advance(std::chrono::hours(1));
        store->touchProject("vello", name, std::nullopt, std::nullopt);
    }
    clock.advance(std::chrono::hours(1));
    auto shed = store->touchProject("vello", "Garden Shed", std::string("Build a small shed for the tools."), std::nullopt);
    store->transitionStatus("vello", shed->id, Status::inProgress, std::nullopt);
    store->appendDecision("vello", shed->id, "wood, not metal", std::nullopt);
    clock.advance(std::chrono::hours(1));
    store->appendDecision("vello", shed->id, "no windows", std::nullopt);
    store->touchProject("vello", "Garden Shed", std::nullopt, std::nullopt);

    // Five projects are active and the three latest are shown, so "One" and "Blocked thing" drop
    // out. Of the two decisions the newer one appears, and a project without a brief gets no dash.
    EXPECT_EQ(store->preambleFragment("vello"),
        "Active threads:\n- Garden Shed [in progress] — Build a small shed for the tools.\n  · recent decision: no windows\n"
        "- Three [idea]\n- Two [idea]");
    EXPECT_EQ(store->preambleFragment("nobody"), "");

    auto file = fileJSON("trajectory.json");
    // The file has the projects in order of creation here, so index 0 is "Blocked thing" and not
    // the latest one. This is a copy: a change to it reaches the file object when it is assigned
    // back.
    auto project = file["agents"]["vello"]["projects"][0];
    EXPECT_FALSE(project.contains("lastConversationId"));
    EXPECT_EQ(project["status"], "blocked");
    // The lambda is called on the spot to build the damaged text. One project without its brief
    // makes the whole file undecodable, so the other five are gone from the list as well.
    writeFile("trajectory.json", [&] {
        project.erase("brief");
        file["agents"]["vello"]["projects"][0] = project;
        return file.dump();
    }());
    EXPECT_TRUE(TrajectoryStore::open(options())->projects("vello", 10).empty()) << "a project without brief does not load";
}

// Recording a digest makes it the current one and pushes the previous one onto the history, so the
// history lags by one and is still empty after the first call.
TEST_F(ContinuityTest, WorkingStateKeepsEightDigestsAndGathersTheContinuityPreamble)
{
    auto stores = ContinuityStores::open({ folder.path(), clock.function() });
    auto& state = *stores->workingState;
    EXPECT_EQ(state.continuityPreamble("stranger"), "");

    state.recordDigest("stranger", "A", "C1");
    EXPECT_EQ(state.currentDigest("stranger"), "A");
    EXPECT_TRUE(state.recentHistory("stranger", 8).empty());
    // The text is trimmed to "B". The next two calls repeat it and pass blank text; either, if
    // recorded, would push "B" into the history and make its size 2.
    state.recordDigest("stranger", " B\n", std::nullopt);
    state.recordDigest("stranger", "B", std::nullopt);
    state.recordDigest("stranger", " \n", std::nullopt);
    ASSERT_EQ(state.recentHistory("stranger", 8).size(), 1u);
    EXPECT_EQ(state.recentHistory("stranger", 8)[0].summary, "A");
    EXPECT_FALSE(state.recentHistory("stranger", 8)[0].conversationId) << "the id passed in is not stored";

    // These eight digests push "B" and 3 to 9 into the history. With "A" that would be nine
    // entries, so the cap of eight drops "A"; "digest 10" is current and not yet history.
    for (int i = 3; i <= 10; ++i)
        state.recordDigest("stranger", "digest " + std::to_string(i), std::nullopt);
    auto history = state.recentHistory("stranger", 20);
    ASSERT_EQ(history.size(), 8u);
    EXPECT_EQ(history.front().summary, "digest 9");
    EXPECT_TRUE(state.recentHistory("stranger", 0).empty());

    EXPECT_EQ(state.continuityPreamble("stranger"),
        "# Continuity\n\nRight before this conversation: digest 10\n\nRecent threads:\n- digest 9\n- digest 8\n- digest 7\n\n"
        "Don't restate this verbatim — let it inform your tone and what you remember together. The user is the same person you've "
        "been talking to. Pick up the thread.");

    // The working state reads the other stores opened with it, so a row appended here and a
    // project touched below turn up in its preamble.
    stores->relationalLedger->append("vello", "brenn", RelationalLedger::Kind::ritual, "morning check-in", 8, { "c" });
    stores->trajectory->touchProject("vello", "Kiv", std::nullopt, std::nullopt);
    auto preamble = state.continuityPreamble("vello");
    EXPECT_THAT(preamble, StartsWith("# Continuity\n\nWho you are (from your own SelfBook"));
    EXPECT_THAT(preamble, HasSubstr("\n\nBetween you and the user"));
    EXPECT_THAT(preamble, HasSubstr("\n\nActive threads:\n- Kiv [idea]\n\nDon't restate"));
    EXPECT_TRUE(preamble.ends_with("Pick up the thread."));

    auto reopened = ContinuityStores::open({ folder.path(), clock.function() });
    EXPECT_EQ(reopened->workingState->recentHistory("stranger", 20), history);

    writeFile("working-state.json", R"({"agents":{"x":{"current":"only current"}}})");
    EXPECT_FALSE(ContinuityStores::open({ folder.path(), {} })->workingState->currentDigest("x")) << "history is required";
}

// Unlike the history, the current digest may be absent from the file; the line about the previous
// conversation is then left out.
TEST_F(ContinuityTest, HistoryOnlyAgentsGetRecentThreadsOnly)
{
    // The equal times leave the stored order in place, and "four" falls beyond the three threads
    // shown. The adjacent raw strings join into one JSON text.
    writeFile("working-state.json",
        R"({"agents":{"x":{"history":[{"createdAt":"2026-01-01T00:00:00Z","summary":"one"},{"createdAt":"2026-01-01T00:00:00Z","summary":"two"},)"
        R"({"createdAt":"2026-01-01T00:00:00Z","summary":"three"},{"createdAt":"2026-01-01T00:00:00Z","summary":"four"}]}}})");
    auto stores = ContinuityStores::open({ folder.path(), clock.function() });
    EXPECT_THAT(stores->workingState->continuityPreamble("x"), StartsWith("# Continuity\n\nRecent threads:\n- one\n- two\n- three\n\nDon't"));
}

} // namespace
} // namespace kiv::memory::test
