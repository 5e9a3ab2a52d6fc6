// The running desktop's self-improvement research: the proposal file its
// autonomy host opens at boot, the first scheduled cycle a minute later, and
// a second store on the same file, as the brain's web researcher opens one.
// And the mod researcher: switched on, it studies the earliest-installed
// user-built module 90 s after boot and stores a review-only patch.

#include "ShellProgram.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBase/Files.h"
#include "KivDesktop/Hosts/AutoResearchRunner.h"
#include "KivDesktop/Hosts/ModResearchRunner.h"
#include "KivDidOdura/InstalledIndexFile.h"
#include "KivDidOdura/ModuleDirectories.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/LinuxWords.h"
#include "KivTestSupport/TempDir.h"

#include <mutex>

#include <gtest/gtest.h>


namespace kiv::desktop::test {
namespace {

// Whether the running brain's activity feed, which the program's log lines
// reach, holds a line with `text` now.
bool feedHolds(KivDesktopApp& app, std::string_view text)
{
    // With no brain running the answer is false, so a waitFor can poll this from boot on. It looks
    // for a substring in a snapshot of the whole feed, so a line from an earlier step matches too;
    // a check that something was not said holds only for the moment it is made.
    auto brain = app.brainHost().brain();
    if (!brain)
        return false;
    auto events = brain->context().shared->activityFeed->snapshot();
    return std::ranges::any_of(events, [&](const brain::BrainEvent& event) { return event.message.find(text) != std::string::npos; });
}

TEST(ResearchDesktopTest, BootOpensTheProposalFileAndTheFirstCycleFindsTheServerUpAndNoTraces)
{
    // The daily cycle's lines are debug lines, kept in the feed when verbose.
    kiv::test::ScopedEnv verbose("KIV_LOG_VERBOSE", "1");
    // Built after the variable is set and destroyed before it is restored, so the program sees it
    // for its whole life.
    ShellProgram program;
    program.ollama.reply("GET", "/api/tags", { .body = R"({"models":[{"name":"gemma4:26b"}]})" });
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&] { return app.hosts().autonomy().booted() && app.brainHost().brain() != nullptr; }));
    const std::string path = app.core().layout.data + "/research.db";
    {
        // Opened read-only, so the check cannot create the file itself: a successful open means
        // the running host did. The inner scope closes this connection before the cycle and the
        // second store use the file.
        auto db = sqlite::Database::open(path, { .mode = sqlite::OpenMode::readOnly });
        ASSERT_TRUE(db) << path;
        auto columns = (*db)->prepare("SELECT group_concat(name, ',') FROM pragma_table_info('research_proposals')");
        ASSERT_TRUE(columns && columns->step());
        // The names come in the table's own column order, so a column that is added, renamed or
        // moved fails here.
        EXPECT_EQ(columns->columnText(0), "id,cycle_id,timestamp,category,hypothesis,proposed_change,current_value,evidence,affected_skills,affected_zuz_keys,confidence,status");
        // The inner query sorts the names before they are joined, which keeps the expected text
        // independent of the order of creation. The name filter leaves out indexes SQLite makes by
        // itself.
        auto indexes = (*db)->prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'research_proposals' "
                                      "AND name LIKE 'idx_rp_%' ORDER BY name)");
        ASSERT_TRUE(indexes && indexes->step());
        EXPECT_EQ(indexes->columnText(0), "idx_rp_cycle,idx_rp_status,idx_rp_ts");
    }

    // 59 s and then 1 s pin the first cycle to the sixtieth second: nothing may have started just
    // before it.
    program.clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(feedHolds(app, "Research cycle starting (source: scheduled)"));
    program.clock.advance(std::chrono::seconds(1));
    // The stand-in model server answers, so the cycle goes on to the traces,
    // of which the desktop keeps none.
    ASSERT_TRUE(waitFor([&] { return feedHolds(app, "[AutoResearcher] Research skipped — 0 trace(s) below minimum"); }));
    // The skip line is the cycle's outcome, so by now its earlier lines are in the feed and can be
    // checked without waiting.
    EXPECT_FALSE(feedHolds(app, "Ollama offline"));
    EXPECT_TRUE(feedHolds(app, "[AutoResearcher] Research cycle starting (source: scheduled)"));
    // The cycle ended at the trace count, so the model was asked for no text.
    for (const auto& request : program.ollama.requests())
        EXPECT_NE(request.target, "/api/generate");

    // The cast gives null if the host holds any other kind of store, and the test stops there
    // instead of dereferencing it.
    const auto* hostStore = dynamic_cast<const OpenedProposalStore*>(app.hosts().autonomy().services().proposalStore.get());
    ASSERT_TRUE(hostStore);
    auto proposal = autonomy::research::ResearchProposal::make(Uuid::random(), autonomy::research::ProposalCategory::toolRouting,
        "web_search fails on bare URLs", "Prefer web_fetch when the request is a URL", "", "3 of 5 web_search calls failed", {}, {}, 0.8);
    ASSERT_TRUE(hostStore->store()->insert(proposal));
    // This store is given only the data directory, so finding the row proves both use one file. It
    // also shows that initialize() keeps the rows of an existing table and that a new proposal
    // starts out pending.
    autonomy::research::ResearchProposalStore second(app.core().layout.data);
    second.initialize();
    auto seen = second.fetchPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().id, proposal.id);
    EXPECT_EQ(second.countPending(), 1);
}

// The model server's answer to the mod researcher, and the prompts it got.
struct ModModel {
    // Guards patch and prompts, which both the server's handler and the test use.
    std::mutex mutex;
    nlohmann::json patch;
    std::vector<std::string> prompts;

    // The handler keeps a pointer to this object, so the object must outlive the server it is
    // registered with.
    void serve(kiv::test::TestHttpServer& server)
    {
        server.handle("POST", "/api/generate", [this](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            std::lock_guard lock(mutex);
            prompts.push_back(nlohmann::json::parse(request.body, nullptr, false).value("prompt", ""));
            // The patch is dumped to text first and then placed in "response" as a string, the way
            // Ollama returns generated JSON: the reader has to parse twice.
            return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", patch.dump() }, { "done", true } }.dump() };
        });
    }
    // The patch stays in force for every request until the next call, so a cycle must be finished
    // before the answer is changed.
    void answer(nlohmann::json next)
    {
        std::lock_guard lock(mutex);
        patch = std::move(next);
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return prompts.size();
    }
};

// Every path is derived from the bundle, but nothing is written to disk: the library and manifest
// named here need not exist. Rows differ only in id, bundle, app id and install time, the last two
// being what the choice of a target is tested on.
didodura::InstalledModule draftRow(const std::string& bundle, std::string appID, time::TimePoint installedAt)
{
    return { .id = Uuid::random(),
        .manifestPath = bundle + "/manifest.json",
        .bundleDir = bundle,
        .targetAppId = std::move(appID),
        .displayName = "Glow",
        .shadowPackageDir = bundle + "/.shadow",
        .dylibPath = bundle + "/.shadow/libKivLoadedModule.so",
        .installedAt = installedAt,
        .quarantined = false,
        .quarantineReason = std::nullopt,
        .loadMode = didodura::ModuleLoadMode::inProcess };
}

TEST(ResearchDesktopTest, TheModResearcherStudiesTheEarliestUserBuiltModuleAndOnlyProposes)
{
    // Declared before the program so that it is destroyed after it, as the server's handler points
    // into it.
    ModModel model;
    ShellProgram program([](DesktopOptions& options) {
        (void)defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("modResearcherEnabled", true);
    });
    model.serve(program.ollama);
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&] { return app.hosts().autonomy().booted() && app.forge().modulePassStarted(); }));
    // The boot's pass over the modules ends before the index is written, so it does not meet rows
    // whose libraries were never built.
    app.forge().waitForModulePass();

    const auto bundle = program.home.path() + "/mine/first";
    const std::string entry = "int speed = 3;\nint glow = 4;\n";
    // 2000 + 501 + 1500 = 4001 characters, with a different letter for each part. The prompt is to
    // keep the h's and t's whole and drop the 501 m's, so a cut off by one character shows.
    const std::string canvas = std::string(2000, 'h') + std::string(501, 'm') + std::string(1500, 't');
    ASSERT_TRUE(base::createDirectories(bundle + "/Sources"));
    ASSERT_TRUE(base::createDirectories(bundle + "/Resources"));
    ASSERT_TRUE(base::writeFileAtomically(bundle + "/Sources/ModuleEntry.cpp", entry));
    ASSERT_TRUE(base::writeFileAtomically(bundle + "/Resources/canvas-source.html", canvas));
    const auto now = time::Clock::now();
    didodura::InstalledIndexFile index(didodura::ModuleDirectories::resolve(app.core().layout).indexFile(), [] { return time::Clock::now(); });
    // The rows are out of order on purpose. kiv.core.clock is the oldest at 30 hours but is not
    // user-built, and it shares the first draft's bundle, so only its app id can rule it out. Of
    // the two drafts, the one installed 2 hours ago wins over the one from 1 hour ago, though it
    // is listed later.
    ASSERT_TRUE(index.write({ draftRow(program.home.path() + "/mine/second", "kiv.draft.second", now - std::chrono::hours(1)),
        draftRow(bundle, "kiv.draft.first", now - std::chrono::hours(2)), draftRow(bundle, "kiv.core.clock", now - std::chrono::hours(30)) }));
    model.answer({ { "filePath", "Sources/ModuleEntry.cpp" }, { "oldString", "speed = 3" }, { "newString", "speed = 2" }, { "rationale", "Calmer motion" } });

    // 89 s and then 1 s pin the scheduled study to the ninetieth second, with no request to the
    // model before it.
    program.clock.advance(std::chrono::seconds(89));
    EXPECT_EQ(model.count(), 0u);
    program.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return feedHolds(app, "[ModResearcher] stored 1/1 proposals for kiv.draft.first"); }));
    EXPECT_TRUE(feedHolds(app, "[ModResearcher] target=kiv.draft.first source=scheduled"));
    ASSERT_EQ(model.count(), 1u);
    const auto& prompt = model.prompts[0];
    EXPECT_NE(prompt.find("Target app id: kiv.draft.first\nDisplay name: Glow\nInstalled: "), std::string::npos);
    // The entry file is named as the bundle holds it, so the patch the model names lands on it.
    EXPECT_NE(prompt.find("### Sources/ModuleEntry.cpp\n```cpp\n" + entry + "\n```"), std::string::npos);
    EXPECT_NE(prompt.find(R"("filePath": "Sources/ModuleEntry.cpp" | "Resources/canvas-source.html",)"), std::string::npos) << prompt;
    ASSERT_FALSE(kiv::test::linuxWords().empty());
    EXPECT_EQ(kiv::test::foreignWordIn(prompt, kiv::test::linuxWords()), std::nullopt) << prompt;
    EXPECT_NE(prompt.find("```html\n" + std::string(2000, 'h') + "\n<!-- … middle truncated, full file is 4001 chars … -->\n" + std::string(1500, 't') + "\n```"),
        std::string::npos);

    const auto* hostStore = dynamic_cast<const OpenedProposalStore*>(app.hosts().autonomy().services().proposalStore.get());
    ASSERT_TRUE(hostStore);
    auto stored = hostStore->store()->fetchAll();
    ASSERT_EQ(stored.size(), 1u);
    const auto& proposal = stored[0];
    // A patch has no columns of its own and is spread over the general ones: the rationale becomes
    // the hypothesis, oldString the current value, newString the evidence, the app id the affected
    // skill and the file path the affected key. The proposed change carries the manifest path,
    // which ties the row to its bundle.
    EXPECT_EQ(proposal.category, autonomy::research::ProposalCategory::modPatch);
    EXPECT_EQ(autonomy::research::label(proposal.category), "Mod Patch");
    EXPECT_EQ(proposal.hypothesis, "Calmer motion");
    EXPECT_EQ(proposal.proposedChange, "forge_published_patch | " + bundle + "/manifest.json | Sources/ModuleEntry.cpp | OLD→NEW");
    EXPECT_EQ(proposal.currentValue, "speed = 3");
    EXPECT_EQ(proposal.evidence, "newString:\nspeed = 2");
    EXPECT_EQ(proposal.affectedSkills, std::vector<std::string> { "kiv.draft.first" });
    EXPECT_EQ(proposal.affectedZuZKeys, std::vector<std::string> { "Sources/ModuleEntry.cpp" });
    EXPECT_EQ(proposal.confidenceScore, 0.6);

    auto* daily = dynamic_cast<AutoResearchRunner*>(app.hosts().autonomy().services().autoResearcher.get());
    ASSERT_TRUE(daily);
    // Applying is refused in three visible ways: false is returned, the row stays pending and the
    // source file keeps its text.
    EXPECT_FALSE(daily->researcher().applyProposal(proposal));
    EXPECT_TRUE(feedHolds(app, "[AutoResearcher] mod patch proposals are review-only"));
    EXPECT_EQ(hostStore->store()->fetchAll()[0].status, autonomy::research::ProposalStatus::pending);
    EXPECT_EQ(base::readRegularFile(bundle + "/Sources/ModuleEntry.cpp"), entry);

    auto* mods = dynamic_cast<ModResearchRunner*>(app.hosts().autonomy().services().modResearcher.get());
    ASSERT_TRUE(mods);
    struct Case {
        nlohmann::json patch;
        std::string warning;
    };
    // In the first case " = " stands in both "speed = 3" and "glow = 4", hence occurrences=2: an
    // edit that could land in two places is not accepted. In the second, the test never writes the
    // file named, so there is no text to search.
    const std::vector<Case> refused {
        { { { "filePath", "Sources/ModuleEntry.cpp" }, { "oldString", " = " }, { "newString", " := " } },
            "[ModResearcher] oldString not unique in Sources/ModuleEntry.cpp — occurrences=2" },
        { { { "filePath", "../x" }, { "oldString", "speed" }, { "newString", "pace" } }, "[ModResearcher] target file unreadable — " + bundle + "/../x" },
    };
    for (const auto& each : refused) {
        model.answer(each.patch);
        // A manual cycle needs no move of the clock. Each warning is awaited before the next
        // answer is set, so that no cycle gets the patch meant for another.
        mods->runCycle("manual");
        EXPECT_TRUE(waitFor([&] { return feedHolds(app, each.warning); })) << each.warning;
    }
    // Still only the scheduled cycle's proposal: neither refused patch left a row.
    EXPECT_EQ(hostStore->store()->fetchAll().size(), 1u);
}

} // namespace
} // namespace kiv::desktop::test
