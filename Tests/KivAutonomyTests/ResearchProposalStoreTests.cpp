/*
 * Checks that proposals written to a SQLite file come back complete, in the right order and with
 * odd values handled. A store does nothing until initialize() opens the file; after that, inserts,
 * status changes and fetches go through it. Tests reopen the same file with a second store, or
 * write and inspect it through a separate database connection, so what is checked is the file and
 * not a store's memory. The last test has two stores write to one file from two threads.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBase/Files.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv::autonomy::research::test {
namespace {

using autonomy::test::CapturedLog;

// The current value is left empty and the other texts are fixed, so a test names just the fields
// it is about.
ResearchProposal proposal(const Uuid& cycle, std::string hypothesis, double confidence, ProposalCategory category = ProposalCategory::toolRouting)
{
    return ResearchProposal::make(cycle, category, std::move(hypothesis), "prefer web_fetch for URLs", "", "3 failures", { "web-helper" }, { "routing_web" },
        confidence);
}

class ResearchProposalStoreTest : public ::testing::Test {
protected:
    // Each call makes a new store on the same file, so a second call serves as a reopen or as a
    // second writer.
    std::unique_ptr<ResearchProposalStore> opened()
    {
        auto store = std::make_unique<ResearchProposalStore>(folder.path() + "/data");
        store->initialize();
        return store;
    }
    // A second connection, as another program part or a hand-edited file writes.
    void execute(const std::string& sql)
    {
        auto db = sqlite::Database::open(folder.path() + "/data/research.db");
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->execute(sql)) << sql;
    }

    kiv::test::TempDir folder;
    CapturedLog log;
};

TEST_F(ResearchProposalStoreTest, BeforeInitializeNothingIsReadOrWrittenAndOpeningMakesTheTableOnce)
{
    ResearchProposalStore store(folder.path() + "/data");
    auto cycle = Uuid::random();
    // Without an open database insert reports false, changes do nothing, and reads give empty
    // lists or 0. Constructing the store does not create the file either.
    EXPECT_FALSE(store.insert(proposal(cycle, "h", 0.5)));
    store.updateStatus(cycle, ProposalStatus::applied);
    store.deleteAll();
    EXPECT_TRUE(store.fetchAll().empty());
    EXPECT_TRUE(store.fetchPending().empty());
    EXPECT_TRUE(store.fetchLatestCycle().empty());
    EXPECT_EQ(store.countPending(), 0);
    EXPECT_FALSE(base::fileExists(folder.path() + "/data/research.db"));

    store.initialize();
    // The second call must find the store open and leave it alone, so the ready line appears once.
    store.initialize();
    EXPECT_EQ(std::ranges::count_if(log.lines(), [](const std::string& line) { return line.find("ResearchProposalStore ready at ") != std::string::npos; }), 1);

    auto db = sqlite::Database::open(store.path());
    ASSERT_TRUE(db);
    auto columns = (*db)->prepare("PRAGMA table_info(research_proposals)");
    ASSERT_TRUE(columns);
    std::vector<std::string> names;
    // A failed step is read as done, so an error ends the loop and shows up as a missing name
    // instead of looping on.
    while (columns->step().value_or(sqlite::Statement::Step::done) == sqlite::Statement::Step::row)
        names.push_back(columns->columnText(1) + " " + columns->columnText(2));
    // The order counts as well as the names: the hand-written INSERT in a later test gives its
    // values without a column list.
    EXPECT_EQ(names, (std::vector<std::string> { "id TEXT", "cycle_id TEXT", "timestamp TEXT", "category TEXT", "hypothesis TEXT", "proposed_change TEXT",
                         "current_value TEXT", "evidence TEXT", "affected_skills TEXT", "affected_zuz_keys TEXT", "confidence REAL", "status TEXT" }));
    // The name pattern leaves out indexes that SQLite creates and names itself, and the ordering
    // makes the comparison stable.
    auto indexes = (*db)->prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_rp_%' ORDER BY name");
    ASSERT_TRUE(indexes);
    std::vector<std::string> indexNames;
    while (indexes->step().value_or(sqlite::Statement::Step::done) == sqlite::Statement::Step::row)
        indexNames.push_back(indexes->columnText(0));
    EXPECT_EQ(indexNames, (std::vector<std::string> { "idx_rp_cycle", "idx_rp_status", "idx_rp_ts" }));
    // WAL mode is kept in the database file, so this separate connection sees what the store has
    // set.
    auto journal = (*db)->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal && journal->step());
    EXPECT_EQ(journal->columnText(0), "wal");
}

TEST_F(ResearchProposalStoreTest, ARecordSurvivesAReopenWithWholeSecondsAndItsStatusChanges)
{
    auto cycle = Uuid::random();
    auto written = proposal(cycle, "web_search fails on URLs", 0.8, ProposalCategory::promptStrategy);
    written.currentValue = "old prompt";
    {
        auto store = opened();
        ASSERT_TRUE(store->insert(written));
    }
    auto store = opened();
    auto all = store->fetchAll();
    ASSERT_EQ(all.size(), 1u);
    auto expected = written;
    // Stored stamps have whole seconds: 09:00:00.750 comes back as 09:00:00. Everything else must
    // be equal.
    expected.timestamp = std::chrono::floor<std::chrono::seconds>(written.timestamp);
    EXPECT_EQ(all.front(), expected);

    store->updateStatus(written.id, ProposalStatus::applied);
    EXPECT_EQ(store->fetchAll().front().status, ProposalStatus::applied);
    EXPECT_EQ(store->countPending(), 0);

    // The same id replaces the row, status included.
    ASSERT_TRUE(store->insert(written));
    EXPECT_EQ(store->fetchAll().size(), 1u);
    EXPECT_EQ(store->countPending(), 1);
    store->deleteAll();
    EXPECT_EQ(store->countPending(), 0);
}

TEST_F(ResearchProposalStoreTest, RowsWrittenByHandReadByTheRulesOfTheFormat)
{
    auto store = opened();
    const std::string cycle = Uuid::random().text();
    // Values are pasted into the SQL between single quotes, so an argument must not contain one.
    auto row = [&](const std::string& id, const std::string& stamp, const std::string& category, const std::string& skills, double confidence,
                   const std::string& status) {
        execute("INSERT INTO research_proposals VALUES ('" + id + "', '" + cycle + "', '" + stamp + "', '" + category + "', 'h', 'c', '', '', '" + skills
            + "', '[]', " + std::to_string(confidence) + ", '" + status + "')");
    };
    // The rows are one second apart and come back newest first, so the strategic one is all[0] and
    // the first one all[1]. Its confidence 1.7 is clamped to 1.0. Neither "not json" nor "[1]",
    // whose item is a number, gives a skill.
    row(Uuid::random().text(), "2026-12-19T09:00:00Z", "toolRouting", "not json", 1.7, "pending");
    row(Uuid::random().text(), "2026-12-19T09:00:01Z", "ToolRouting", "[]", 0.5, "pending");
    row(Uuid::random().text(), "2026-12-19T09:00:02Z", "strategic", "[1]", 0.4, "archived");

    auto all = store->fetchAll();
    ASSERT_EQ(all.size(), 2u) << "a category in another letter case is skipped";
    EXPECT_EQ(all[0].category, ProposalCategory::strategic);
    EXPECT_EQ(all[0].status, ProposalStatus::pending) << "an unknown status reads as pending";
    EXPECT_TRUE(all[0].affectedSkills.empty());
    EXPECT_EQ(all[1].confidenceScore, 1.0);
    EXPECT_TRUE(all[1].affectedSkills.empty());
    // Counting looks at the stored status word and finds the first two rows. Fetching also has to
    // read the category, which drops the second. The "archived" row matches neither, though
    // fetchAll shows it as pending.
    EXPECT_EQ(store->countPending(), 2) << "the skipped row is still counted; the unknown status is not";
    ASSERT_EQ(store->fetchPending().size(), 1u);
    EXPECT_EQ(store->fetchPending().front().confidenceScore, 1.0);
}

TEST_F(ResearchProposalStoreTest, TheLatestCycleAndThePendingOrder)
{
    auto store = opened();
    EXPECT_TRUE(store->fetchLatestCycle().empty());
    auto older = Uuid::random();
    auto newer = Uuid::random();
    auto first = proposal(older, "old", 0.9);
    // An hour back makes this cycle the older one by time, not by its random id.
    first.timestamp -= std::chrono::hours(1);
    auto second = proposal(newer, "low", 0.3);
    auto third = proposal(newer, "high", 0.7);
    for (const auto& each : { first, second, third })
        ASSERT_TRUE(store->insert(each));
    auto latest = store->fetchLatestCycle();
    ASSERT_EQ(latest.size(), 2u);
    // Within the cycle the higher confidence comes first, although "low" was inserted before
    // "high".
    EXPECT_EQ(latest[0].hypothesis, "high");
    EXPECT_EQ(latest[1].hypothesis, "low");
    auto pending = store->fetchPending();
    ASSERT_EQ(pending.size(), 3u);
    // Pending proposals are ordered by confidence across cycles: 0.9, 0.7, 0.3. The oldest one
    // leads.
    EXPECT_EQ(pending[0].hypothesis, "old");
    EXPECT_EQ(pending[2].hypothesis, "low");
    EXPECT_EQ(ResearchProposal::make(older, ProposalCategory::strategic, "h", "c", "", "", {}, {}, -3).confidenceScore, 0.0);
}

TEST_F(ResearchProposalStoreTest, TwoStoresOnOneFileWritingAtOnceLoseNothing)
{
    constexpr int kEach = 500;
    auto first = opened();
    auto second = opened();
    // Atomic because both writer threads add to it.
    std::atomic<int> refused { 0 };
    auto write = [&](ResearchProposalStore& store) {
        auto cycle = Uuid::random();
        for (int index = 0; index < kEach; ++index)
            refused += store.insert(proposal(cycle, "h" + std::to_string(index), 0.5)) ? 0 : 1;
    };
    {
        // Each jthread joins at the end of the block, so the counts below are read after both
        // writers have finished.
        std::jthread a([&] { write(*first); });
        std::jthread b([&] { write(*second); });
    }
    EXPECT_EQ(refused.load(), 0);
    // Each store must see the other's rows as well: 2 × 500 = 1000, with no insert refused because
    // the other connection held the file.
    EXPECT_EQ(first->countPending(), 2 * kEach);
    EXPECT_EQ(second->fetchAll().size(), static_cast<std::size_t>(2 * kEach));
}

} // namespace
} // namespace kiv::autonomy::research::test
