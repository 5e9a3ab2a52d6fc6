/*
 * Tests the publishing side of the module store: the ledger that counts install outcomes and
 * decides on rollbacks, the queue of submitted modules, and the manager that edits and saves the
 * catalogue. The fixture gives them a temporary home, a hand-driven main queue and a clock the
 * test moves. The manager reports releases to the fixture's ledger, so a catalogue edit can be
 * checked from the ledger's side. Persistence is checked by opening a second object on the same
 * file, or by comparing the file's bytes before and after a call.
 */
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/PublicCatalogManager.h"
#include "KivVirUrodo/SoakWindowLedger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace kiv::virurodo {
namespace {

using Clock = std::chrono::system_clock;
using Result = SoakAttempt::Result;

// Two digests that differ, so a resolved bundle shows which release it came from.
const std::string kHash(64, 'a');
const std::string kPriorHash(64, 'b');

struct AdministrationTest : ::testing::Test {
    // Each call opens the same file, so a second ledger sees what a restart would see.
    std::unique_ptr<SoakWindowLedger> openLedger() { return std::make_unique<SoakWindowLedger>(home.file("KIV/mod-store/soak-window.json"), queue, clock); }
    std::unique_ptr<PublicCatalogManager> openManager()
    {
        return std::make_unique<PublicCatalogManager>(PublicCatalogManager::Options { .settings = settings,
                                                          .defaultSiteFolder = home.file("site"),
                                                          .defaultSiteBaseURL = "https://store.example",
                                                          .ledger = *ledger,
                                                          .clock = clock },
            queue);
    }
    std::vector<std::string> files(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.file(folder)))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before tests index
        // them.
        std::ranges::sort(names);
        return names;
    }

    test::TempDir home;
    ManualMainQueue queue;
    // This moment is 2025-12-29T09:20:00Z, the text expected below wherever a timestamp is
    // checked.
    Clock::time_point now { std::chrono::seconds(1767000000) };
    // The clock reads now at each call, so advancing now moves time for objects already built.
    WallClock clock { [this] { return now; } };
    defaults::UserDefaults settings { home.file("settings.json") };
    // Must stay below home, queue and clock: members are initialised in declaration order and
    // openLedger() uses those three.
    std::unique_ptr<SoakWindowLedger> ledger = openLedger();
};

TEST_F(AdministrationTest, TooManyFailuresOfTheCurrentVersionRollBackToTheHashedPriorBundle)
{
    PriorBundleSnapshot prior { .bundleURL = "https://store.example/mods/m/1.0/bundle.zip", .bundleHash = kPriorHash, .modVersion = "1.0" };
    std::optional<std::string> current = "https://store.example/mods/m/1.1/bundle.zip";
    ledger->versionPublished("m", "1.1");
    // Two failures in four is 0.5, well above the 0.3 limit, so the small number of outcomes is
    // the one thing holding the rollback back.
    for (auto result : { Result::fail, Result::ok, Result::fail, Result::ok })
        ledger->recordOutcome("m", "1.1", result);
    EXPECT_FALSE(ledger->isRolledBack("m")) << "four outcomes are too few";
    EXPECT_EQ(ledger->resolveBundle("m", current, kHash, prior), (ResolvedBundle { *current, kHash }));

    // The fifth outcome is a success, yet it triggers the rollback: the count now suffices and 2 /
    // 5 = 0.4 is still at least 0.3.
    ledger->recordOutcome("m", "1.1", Result::ok);
    ASSERT_TRUE(ledger->isRolledBack("m")) << "2 of 5 is at least 0.3";
    EXPECT_EQ(ledger->resolveBundle("m", current, kHash, prior), (ResolvedBundle { *prior.bundleURL, kPriorHash }));

    // The prior bundle's own installs do not count for the rolled-back release.
    ledger->recordOutcome("m", "1.0", Result::ok);
    EXPECT_TRUE(ledger->isRolledBack("m"));
    EXPECT_EQ(ledger->telemetry("m")->totalAttempts, 5);

    // A prior bundle without a digest is never offered.
    prior.bundleHash.reset();
    EXPECT_EQ(ledger->resolveBundle("m", std::nullopt, std::nullopt, prior), std::nullopt);
    EXPECT_EQ(openLedger()->states(), ledger->states()) << "the next start reads what was written";

    // Clearing keeps the version on record but empties its count, so the release starts again from
    // zero outcomes.
    ledger->clearRollback("m");
    EXPECT_FALSE(ledger->isRolledBack("m"));
    EXPECT_EQ(ledger->telemetry("m")->currentVersion, "1.1");
    EXPECT_EQ(ledger->telemetry("m")->totalAttempts, 0);
}

TEST_F(AdministrationTest, OutcomesOlderThanTheWindowAreDroppedAtTheNextRecord)
{
    ledger->recordOutcome("m", "2.0", Result::fail);
    // 172801 seconds is 48 hours and one second. Time alone drops nothing from the count, although
    // the soak window already reads as over.
    now += std::chrono::seconds(172801);
    EXPECT_EQ(ledger->telemetry("m")->totalAttempts, 1) << "counted until the next record";
    EXPECT_FALSE(ledger->isInSoakWindow("m"));
    EXPECT_EQ(ledger->telemetry("m")->secondsRemaining, 0);
    // The first of these four records drops the old failure, leaving 4 rather than 5. Had the old
    // one stayed, five failures out of five would have rolled the module back.
    for (int i = 0; i < 4; ++i)
        ledger->recordOutcome("m", "2.0", Result::fail);
    EXPECT_EQ(ledger->telemetry("m")->totalAttempts, 4);
    EXPECT_FALSE(ledger->isRolledBack("m"));

    // Clearing an id the ledger has not seen must not create an entry for it.
    ledger->clearRollback("other");
    EXPECT_FALSE(ledger->telemetry("other"));
}

TEST_F(AdministrationTest, TheQueueRenewsSubmissionsAndChangesNothingForUnknownIds)
{
    // The local name hides the fixture's member, so the main queue has to be written as
    // this->queue in these tests.
    ModuleSubmissionsStore queue(home.file("Kiv/submitted-modules.json"), this->queue, clock);
    // The blanks and the tab around the id are cut before it is stored, and a missing note is
    // filled with a default text.
    auto first = queue.submit("  kiv.draft.one\t", "One", "star", std::nullopt);
    EXPECT_TRUE(first.saved);
    EXPECT_EQ(first.submission.id, "kiv.draft.one");
    EXPECT_EQ(first.submission.note, "Mesh review not online yet.");
    queue.submit("kiv.draft.two", "Two", std::nullopt, "Second", "Mine");
    EXPECT_TRUE(queue.isSubmitted("kiv.draft.one"));

    auto bytes = *base::readFile(home.file("Kiv/submitted-modules.json"));
    queue.approve("nobody");
    // Unlike submit, withdraw does not trim: the leading blank makes this an unknown id, and the
    // file must stay byte for byte the same.
    queue.withdraw(" kiv.draft.one");
    EXPECT_EQ(*base::readFile(home.file("Kiv/submitted-modules.json")), bytes) << "an unknown id writes nothing";
    EXPECT_EQ(bytes.find("\"icon\": null"), std::string::npos);

    queue.approve("kiv.draft.one", "Looks good");
    // Withdrawing keeps the record and its note; it just stops counting as submitted.
    queue.withdraw("kiv.draft.one");
    EXPECT_FALSE(queue.isSubmitted("kiv.draft.one"));
    EXPECT_EQ(queue.submissions()[0].note, "Looks good");
    now += std::chrono::hours(1);
    // Submitting a withdrawn id again renews its record in place: still two records, the same
    // position, and the status back to pending.
    queue.submit("kiv.draft.one", "One again", std::nullopt, std::nullopt);
    ASSERT_EQ(queue.submissions().size(), 2u);
    EXPECT_EQ(queue.submissions()[0].displayName, "One again");
    EXPECT_EQ(queue.submissions()[0].status, Submission::Status::pending);

    ModuleSubmissionsStore reopened(home.file("Kiv/submitted-modules.json"), this->queue);
    EXPECT_EQ(reopened.submissions(), queue.submissions());
}

TEST_F(AdministrationTest, ASubmissionWhoseFileCannotBeWrittenIsNotKept)
{
    const auto file = home.file("Kiv/submitted-modules.json");
    ModuleSubmissionsStore queue(file, this->queue, clock);
    ASSERT_TRUE(queue.submit("kiv.draft.one", "One", std::nullopt, std::nullopt).saved);
    // A withdrawn record is left in the store, so the first id below would renew a record and the
    // second would add one. Both paths have to be undone when the write fails.
    queue.withdraw("kiv.draft.one");
    const auto before = queue.submissions();
    // A folder with a file in it where the queue's file goes: the atomic
    // rename over it fails whoever runs the test.
    std::filesystem::remove(file);
    ASSERT_TRUE(base::createDirectories(file));
    ASSERT_TRUE(base::writeFileAtomically(file + "/blocker", "x"));
    int changes = 0;
    auto watch = queue.observe([&] { ++changes; });

    for (const auto* id : { "kiv.draft.one", "kiv.draft.two" }) {
        auto submitted = queue.submit(id, "Again", std::nullopt, std::nullopt);
        EXPECT_FALSE(submitted.saved) << id;
        EXPECT_FALSE(submitted.failure.empty()) << id;
        // The list in memory must match its state before the call, otherwise it would show a
        // submission that the next start could not read.
        EXPECT_EQ(queue.submissions(), before) << id;
        EXPECT_FALSE(queue.isSubmitted(id)) << id;
    }
    // Notifications are run through the main queue, so the count is read after draining it. The
    // test asks for at least one and fixes no exact number.
    this->queue.drain();
    EXPECT_GT(changes, 0) << "the queue's observers hear of the attempt";
}

TEST_F(AdministrationTest, AQueueWithOneBadRecordIsSetAsideNotEmptied)
{
    ASSERT_TRUE(base::createDirectories(home.file("Kiv")));
    // The first record is well formed and the second has an unknown status. One such record makes
    // the store reject the whole file, so the queue opens empty.
    const std::string bad = R"([{"id":"a","displayName":"A","submittedAt":"2026-01-01T00:00:00Z","status":"pending"},
        {"id":"b","displayName":"B","submittedAt":"2026-01-01T00:00:00Z","status":"maybe"}])";
    ASSERT_TRUE(base::writeFileAtomically(home.file("Kiv/submitted-modules.json"), bad));
    ModuleSubmissionsStore queue(home.file("Kiv/submitted-modules.json"), this->queue, clock);
    EXPECT_TRUE(queue.submissions().empty());
    queue.submit("c", "C", std::nullopt, std::nullopt);
    // The new file's name is a prefix of the set-aside one and so sorts first, which puts the
    // set-aside file at names[1].
    auto names = files("Kiv");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("submitted-modules.json.corrupt-")) << names[1];
    EXPECT_EQ(*base::readFile(home.file("Kiv/" + names[1])), bad);
}

TEST_F(AdministrationTest, TheManagerStartsEmptyAndKeepsThePriorBundleOnARelease)
{
    // The site folder does not exist yet. That counts as an empty catalogue, neither an error nor
    // an unsaved change.
    auto manager = openManager();
    ASSERT_TRUE(manager->catalog());
    EXPECT_EQ(*manager->catalog(), Catalog {});
    EXPECT_FALSE(manager->dirty());
    EXPECT_FALSE(manager->lastLoadError());

    manager->upsert({ .id = "m", .displayName = "M", .icon = "star", .status = "public", .description = "d",
        .bundleURL = "https://store.example/mods/m/1.0/bundle.zip", .bundleHash = kPriorHash, .modVersion = "1.0", .priceUSD = "1.99" });
    EXPECT_TRUE(manager->dirty());
    EXPECT_TRUE(ledger->states().empty()) << "a new entry is no release";
    // Replacing the 1.0 bundle with 1.1 is a release: the old address, hash and version move into
    // priorBundle, stamped with the fixture's time, and the ledger starts on 1.1.
    manager->upsert({ .id = "m", .displayName = "M", .icon = "star", .status = "public", .description = "d",
        .bundleURL = "https://store.example/mods/m/1.1/bundle.zip", .bundleHash = kHash, .modVersion = "1.1" });
    const auto& entry = manager->catalog()->mods.at("m");
    ASSERT_TRUE(entry.priorBundle);
    EXPECT_EQ(*entry.priorBundle, (PriorBundleSnapshot { "https://store.example/mods/m/1.0/bundle.zip", kPriorHash, "1.0", "2025-12-29T09:20:00Z" }));
    EXPECT_FALSE(entry.priceUSD) << "fields the new call does not give are dropped";
    EXPECT_EQ(ledger->telemetry("m")->currentVersion, "1.1");
    // Two upserts of the same public module list it once.
    EXPECT_EQ(manager->catalog()->curation, std::vector<std::string> { "m" });

    manager->upsert({ .id = "x", .displayName = "X", .icon = "i", .status = "comingSoon", .description = "d" });
    // Ids without a catalogue entry are dropped, but repeats are kept, so three ids become two.
    manager->setCuration({ "m", "nothing", "m" });
    EXPECT_EQ(manager->catalog()->curation, (std::vector<std::string> { "m", "m" }));
    // One leading "@" is removed, not both, so "@@maker" is stored as "@maker". Removal shortens
    // its argument in the same way and therefore finds the entry.
    manager->registerHandleBinding("@@maker", "KEY", true);
    EXPECT_TRUE(manager->catalog()->handles->contains("@maker"));
    manager->removeHandleBinding("@@maker");
    // Removing the last binding leaves the handles absent, not an empty map.
    EXPECT_FALSE(manager->catalog()->handles);
}

TEST_F(AdministrationTest, SavingFollowsTheVersionRuleAndRefusesWhatCannotBeWritten)
{
    auto manager = openManager();
    manager->upsert({ .id = "m", .displayName = "M", .icon = "i", .status = "public", .description = "d" });
    auto saved = manager->save();
    EXPECT_FALSE(saved) << "the site folder does not exist";
    // A failed save must not leave its timestamp in the catalogue held in memory.
    EXPECT_EQ(manager->catalog()->updated, std::nullopt);

    ASSERT_TRUE(base::createDirectories(home.file("site")));
    ASSERT_TRUE(manager->save());
    EXPECT_EQ(nlohmann::json::parse(*base::readFile(home.file("site/catalog.json")))["version"], 1);
    // A bundle hash is one of the fields that need version 2, so the next save raises the version
    // from 1.
    manager->upsert({ .id = "m", .displayName = "M", .icon = "i", .status = "public", .description = "d", .bundleHash = kHash });
    ASSERT_TRUE(manager->save());
    EXPECT_EQ(manager->catalog()->version, 2);
    EXPECT_EQ(manager->catalog()->updated, "2025-12-29T09:20:00Z");

    // Nothing in this document needs more than version 1, yet the save keeps 5: a higher version
    // already in the file is not lowered.
    ASSERT_TRUE(base::writeFileAtomically(home.file("site/catalog.json"), R"({"version":5,"curation":[],"mods":{}})"));
    manager->forceLoad();
    ASSERT_TRUE(manager->save());
    EXPECT_EQ(manager->catalog()->version, 5);

    // An unreadable working copy is never saved over, so never deployed empty.
    ASSERT_TRUE(base::writeFileAtomically(home.file("site/catalog.json"), R"({"version":1,"mods":{}})"));
    manager->forceLoad();
    ASSERT_TRUE(manager->lastLoadError());
    EXPECT_EQ(*manager->lastLoadError(), "catalog.json is unreadable: The catalogue is missing \"curation\".");
    manager->upsert({ .id = "n", .displayName = "N", .icon = "i", .status = "public", .description = "d" });
    // The refusal repeats the load error, so the caller learns why, and the file keeps its bytes
    // despite the edit made in between.
    auto refused = manager->save();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, *manager->lastLoadError());
    EXPECT_EQ(*base::readFile(home.file("site/catalog.json")), R"({"version":1,"mods":{}})");

    // The setting moves the site folder.
    ASSERT_TRUE(settings.setString(PublicCatalogManager::kSiteFolderKey, home.file("elsewhere")));
    // Nothing exists at the new folder, so loading there succeeds as an empty catalogue and clears
    // the earlier error.
    manager->forceLoad();
    EXPECT_FALSE(manager->lastLoadError());
    EXPECT_EQ(manager->catalogFile(), home.file("elsewhere/catalog.json"));
}

} // namespace
} // namespace kiv::virurodo
