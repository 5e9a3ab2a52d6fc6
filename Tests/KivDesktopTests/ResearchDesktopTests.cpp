// The running desktop's self-improvement research: the proposal file its
// autonomy host opens at boot, the first scheduled cycle a minute later, and
// a second store on the same file, as the brain's web researcher opens one.

#include "ShellProgram.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivDesktop/Hosts/AutoResearchRunner.h"
#include "KivSQLite/Database.h"

#include <gtest/gtest.h>


namespace kiv::desktop::test {
namespace {

// Whether the running brain's activity feed, which the program's log lines
// reach, holds a line with `text` now.
bool feedHolds(KivDesktopApp& app, std::string_view text)
{
    auto brain = app.brainHost().brain();
    if (!brain)
        return false;
    auto events = brain->context().shared->activityFeed->snapshot();
    return std::ranges::any_of(events, [&](const brain::BrainEvent& event) { return event.message.find(text) != std::string::npos; });
}

TEST(ResearchDesktopTest, BootOpensTheProposalFileAndTheFirstCycleFindsTheServerCountedOffline)
{
    ShellProgram program;
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&] { return app.hosts().autonomy().booted() && app.brainHost().brain() != nullptr; }));
    const std::string path = app.core().layout.data + "/research.db";
    {
        auto db = sqlite::Database::open(path, { .mode = sqlite::OpenMode::readOnly });
        ASSERT_TRUE(db) << path;
        auto columns = (*db)->prepare("SELECT group_concat(name, ',') FROM pragma_table_info('research_proposals')");
        ASSERT_TRUE(columns && columns->step());
        EXPECT_EQ(columns->columnText(0), "id,cycle_id,timestamp,category,hypothesis,proposed_change,current_value,evidence,affected_skills,affected_zuz_keys,confidence,status");
        auto indexes = (*db)->prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'research_proposals' "
                                      "AND name LIKE 'idx_rp_%' ORDER BY name)");
        ASSERT_TRUE(indexes && indexes->step());
        EXPECT_EQ(indexes->columnText(0), "idx_rp_cycle,idx_rp_status,idx_rp_ts");
    }

    program.clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(feedHolds(app, "Research cycle starting (source: scheduled)"));
    program.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return feedHolds(app, "[AutoResearcher] Research cycle skipped — Ollama offline"); }));
    EXPECT_TRUE(feedHolds(app, "[AutoResearcher] Research cycle starting (source: scheduled)"));
    for (const auto& request : program.ollama.requests())
        EXPECT_NE(request.target, "/api/generate");

    const auto* hostStore = dynamic_cast<const OpenedProposalStore*>(app.hosts().autonomy().services().proposalStore.get());
    ASSERT_TRUE(hostStore);
    auto proposal = autonomy::research::ResearchProposal::make(Uuid::random(), autonomy::research::ProposalCategory::toolRouting,
        "web_search fails on bare URLs", "Prefer web_fetch when the request is a URL", "", "3 of 5 web_search calls failed", {}, {}, 0.8);
    ASSERT_TRUE(hostStore->store()->insert(proposal));
    autonomy::research::ResearchProposalStore second(app.core().layout.data);
    second.initialize();
    auto seen = second.fetchPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().id, proposal.id);
    EXPECT_EQ(second.countPending(), 1);
}

} // namespace
} // namespace kiv::desktop::test
