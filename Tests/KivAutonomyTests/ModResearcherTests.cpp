/*
 * Runs a module researcher's cycles against a temporary bundle, a local HTTP server in the model's
 * place and a clock moved by hand. A cycle lists the installed modules, picks one, asks the model
 * for a replacement of old text by new, checks it against the file in the bundle and stores a
 * proposal without editing that file. answer() has to come before the cycle it is meant for.
 * Outcomes are read from the store, the status summary and the log lines, which are guarded by a
 * mutex.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/Research/ModResearcher.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace kiv::autonomy::research::test {
namespace {

using namespace std::chrono_literals;

// Serves both as the configured entry file and as the path in the patches, so the two agree.
constexpr std::string_view kEntry = "Sources/ModuleEntry.cpp";

class ModResearcherTest : public ::testing::Test {
protected:
    ModResearcherTest()
    {
        store->initialize();
        bundle = folder.path() + "/bundle";
        EXPECT_TRUE(base::createDirectories(bundle + "/Sources"));
        EXPECT_TRUE(base::writeFileAtomically(bundle + "/" + std::string(kEntry), "int speed = 3;\nint glow = 4;\n"));
        EXPECT_TRUE(base::writeFileAtomically(folder.path() + "/outside.txt", "int speed = 3;\n"));
        // The link's own path lies inside the bundle while its target lies outside. The target
        // holds "speed = 3" exactly once, so a patch through the link can be refused for its place
        // alone and not for its text.
        std::filesystem::create_symlink(folder.path() + "/outside.txt", bundle + "/Sources/linked.cpp");
        // Glow is the one the cycles pick: the older of the two kiv.draft. modules. Clock is older
        // still but lacks the prefix, and Later stands first in the list, so neither list order
        // nor age alone would choose Glow.
        mods = { { "kiv.draft.later", "Later", bundle, bundle + "/manifest.json", clock.now() - 1h },
            { "kiv.core.clock", "Clock", bundle, bundle + "/manifest.json", clock.now() - 48h },
            { "kiv.draft.glow", "Glow", bundle, bundle + "/manifest.json", clock.now() - 2h } };
        researcher = std::make_unique<ModResearcher>(ModResearcher::Dependencies {
            .config = { .ollamaURL = ollama.baseUrl(), .entryFile = std::string(kEntry) },
            .proposalStore = store,
            .listInstalledMods = [this] { return mods; },
            .log =
                [this](std::string_view level, std::string_view message) {
                    std::lock_guard lock(mutex);
                    lines.push_back(std::string(level) + " " + std::string(message));
                },
            .now = clock.function() });
    }
    // The patch is dumped twice: first into the text the model would write, then as a string
    // inside the server's JSON body.
    void answer(const nlohmann::json& patch)
    {
        ollama.reply("POST", "/api/generate", { .body = nlohmann::json { { "response", patch.dump() } }.dump() });
    }
    bool logged(const std::string& line)
    {
        std::lock_guard lock(mutex);
        return std::ranges::find(lines, line) != lines.end();
    }

    kiv::test::TempDir folder;
    std::string bundle;
    kiv::test::TestHttpServer ollama;
    autonomy::test::TestWallClock clock;
    std::shared_ptr<ResearchProposalStore> store { std::make_shared<ResearchProposalStore>(folder.path()) };
    std::vector<ModResearcherInstalledMod> mods;
    std::unique_ptr<ModResearcher> researcher;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(ModResearcherCanvasTest, APageOver4000CharactersKeepsItsHeadAndTail)
{
    // Exactly 4000 characters is still within the limit and comes back unchanged.
    const std::string whole(4000, 'a');
    EXPECT_EQ(ModResearcher::canvasExcerpt(whole), whole);
    // 2000 + 501 + 1500 = 4001, one over the limit. The first 2000 and last 1500 characters stay,
    // so exactly the 501 "m" go, and the marker names the full length.
    const std::string longer = std::string(2000, 'h') + std::string(501, 'm') + std::string(1500, 't');
    EXPECT_EQ(ModResearcher::canvasExcerpt(longer),
        std::string(2000, 'h') + "\n<!-- … middle truncated, full file is 4001 chars … -->\n" + std::string(1500, 't'));
}

TEST_F(ModResearcherTest, AnAnswerBecomesAPatchOnlyWhenItNamesOneExactPlaceInsideTheBundle)
{
    struct Case {
        const char* what;
        nlohmann::json patch;
        std::string warning;
    };
    // Equal old and new text is refused as if the JSON were bad; the logged head has its keys in
    // alphabetical order because nlohmann::json sorts them. " = " stands once in each of the
    // file's two lines, hence occurrences=2. The absolute path is appended to the bundle path like
    // a relative one, so it names no existing file and cannot reach outside.txt.
    const std::vector<Case> cases {
        { "equal strings", { { "filePath", kEntry }, { "oldString", "a" }, { "newString", "a" } },
            R"(warn JSON parse failed for kiv.draft.glow — head={"filePath":"Sources/ModuleEntry.cpp","newString":"a","oldString":"a"})" },
        { "no occurrence", { { "filePath", kEntry }, { "oldString", "int blur" }, { "newString", "int blur2" } },
            "warn oldString not unique in Sources/ModuleEntry.cpp — occurrences=0" },
        { "twice", { { "filePath", kEntry }, { "oldString", " = " }, { "newString", " =  " } },
            "warn oldString not unique in Sources/ModuleEntry.cpp — occurrences=2" },
        { "a link out of the bundle", { { "filePath", "Sources/linked.cpp" }, { "oldString", "speed = 3" }, { "newString", "speed = 2" } },
            "warn target file unreadable — " + bundle + "/Sources/linked.cpp" },
        { "an absolute path", { { "filePath", folder.path() + "/outside.txt" }, { "oldString", "speed = 3" }, { "newString", "speed = 2" } },
            "warn target file unreadable — " + bundle + "/" + folder.path() + "/outside.txt" },
    };
    for (const auto& each : cases) {
        answer(each.patch);
        researcher->runCycle(ResearchSource::manual);
        EXPECT_TRUE(logged(each.warning)) << each.what;
        EXPECT_TRUE(logged("info model returned 0 proposals for kiv.draft.glow")) << each.what;
        EXPECT_EQ(researcher->statusSummary().lastRunProposalCount, 0) << each.what;
    }
    // None of the five refused patches has left a row, so the single row expected below comes from
    // the next answer.
    EXPECT_TRUE(store->fetchAll().empty());

    // "glow = 4" occurs once in the entry file, so this patch passes. The rationale becomes the
    // hypothesis, and confidence 2 is clamped to 1.0.
    answer({ { "filePath", kEntry }, { "oldString", "glow = 4" }, { "newString", "glow = 6" }, { "rationale", "A softer glow" }, { "confidence", 2 } });
    researcher->runCycle(ResearchSource::manual);
    auto stored = store->fetchAll();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].hypothesis, "A softer glow");
    EXPECT_EQ(stored[0].confidenceScore, 1.0);
    // The summary ends in the literal words OLD→NEW; the replaced and new text do not appear in
    // it.
    EXPECT_EQ(stored[0].proposedChange, "forge_published_patch | " + bundle + "/manifest.json | Sources/ModuleEntry.cpp | OLD→NEW");
    EXPECT_EQ(base::readRegularFile(bundle + "/" + std::string(kEntry)), "int speed = 3;\nint glow = 4;\n") << "the cycle only proposes";
    EXPECT_TRUE(logged("info stored 1/1 proposals for kiv.draft.glow"));
}

TEST_F(ModResearcherTest, ScheduledCyclesKeep23HoursApartAndNeedAUserBuiltModule)
{
    answer({ { "filePath", kEntry }, { "oldString", "glow = 4" }, { "newString", "glow = 5" } });
    researcher->runCycle(ResearchSource::scheduled);
    EXPECT_EQ(store->fetchAll().size(), 1u);
    EXPECT_FALSE(researcher->shouldRunScheduledCycle());

    // 22 hours is less than the 23 required, so the scheduled cycle returns without logging a
    // line. The manual one after it ignores the spacing. It stores the same patch a second time,
    // which works because the file was not edited and the old text is still there once.
    clock.advance(22h);
    lines.clear();
    researcher->runCycle(ResearchSource::scheduled);
    EXPECT_TRUE(lines.empty());
    researcher->runCycle(ResearchSource::manual);
    EXPECT_EQ(store->fetchAll().size(), 2u);

    // Now 23 hours after the manual cycle and 45 after the scheduled one. Exactly 23 hours is
    // enough.
    clock.advance(23h);
    EXPECT_TRUE(researcher->shouldRunScheduledCycle());
    // Leaves just kiv.core.clock, which is not researched. The cycle still counts as completed: no
    // proposals, no error and a fresh completion time.
    mods.erase(std::ranges::remove_if(mods, [](const auto& mod) { return mod.targetAppId.starts_with("kiv.draft."); }).begin(), mods.end());
    researcher->runCycle(ResearchSource::scheduled);
    EXPECT_TRUE(logged("info no user-built mods installed — nothing to research"));
    auto status = researcher->statusSummary();
    EXPECT_EQ(status.lastRunProposalCount, 0);
    EXPECT_EQ(status.lastRunError, std::nullopt);
    EXPECT_EQ(status.lastRunCompletedAt, clock.now());
}

TEST_F(ModResearcherTest, AListingThatThrowsEndsTheCycleWithItsErrorAndLeavesTheNextOneFree)
{
    bool listingFails = true;
    // Replaces the fixture's researcher with one whose listing can fail. The callback refers to a
    // local variable, so no cycle may run after the test body ends.
    researcher = std::make_unique<ModResearcher>(ModResearcher::Dependencies {
        .config = { .ollamaURL = ollama.baseUrl(), .entryFile = std::string(kEntry) },
        .proposalStore = store,
        .listInstalledMods =
            [&] {
                if (listingFails)
                    throw std::runtime_error("the module registry is unreadable");
                return mods;
            },
        .now = clock.function() });
    researcher->runCycle(ResearchSource::manual);
    auto failed = researcher->statusSummary();
    EXPECT_EQ(failed.lastRunError, "the module registry is unreadable") << "a cycle that failed does not read as a clean one";
    EXPECT_EQ(failed.lastRunCompletedAt, clock.now());
    // The running mark has to be cleared on the way out of an exception too; if it stayed set, the
    // cycle below could not run.
    EXPECT_FALSE(researcher->isRunning());

    listingFails = false;
    answer({ { "filePath", kEntry }, { "oldString", "glow = 4" }, { "newString", "glow = 5" } });
    researcher->runCycle(ResearchSource::manual);
    // A successful cycle clears the error of the one before.
    EXPECT_EQ(researcher->statusSummary().lastRunError, std::nullopt);
    EXPECT_EQ(store->fetchAll().size(), 1u);
}

} // namespace
} // namespace kiv::autonomy::research::test
