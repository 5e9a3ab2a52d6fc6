// The Mods app's detail sheet over real reviews and trusted-reporter files,
// the Published tab over a real published-modules folder, and the bundle a
// catalogue install picks from a real soak-window ledger.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivDesktop/VirUrodo/CatalogInstallPlan.h"
#include "KivDesktop/VirUrodo/ModuleDetailModel.h"
#include "KivDesktop/VirUrodo/PublishedTabModel.h"
#include "KivTestSupport/TempDir.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/SoakWindowLedger.h"
#include "KivVirUrodo/TrustedReporters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::desktop::mods {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a test can name a deep path in an empty temp folder.
// ASSERT_TRUE needs a void function and, on failure, leaves only this helper: the calling test
// runs on and fails again at its own checks.
void writeJson(const fs::path& file, const nlohmann::json& value)
{
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(base::writeFileAtomically(file.string(), value.dump()));
}

// Keeps the order of the input, so comparing against a literal list checks sorting as well as
// membership.
std::vector<std::string> idsOf(const std::vector<PublishedBundle>& bundles)
{
    std::vector<std::string> ids;
    for (const auto& bundle : bundles)
        ids.push_back(bundle.id);
    return ids;
}

TEST(ModsPublishedTest, WithoutAnIndexTheTreeIsWalkedAppsAscendingStampsDescending)
{
    kiv::test::TempDir root;
    const fs::path tree = root.path();
    // The apps are written b before a and the stamps 1 before 2, the reverse of the order expected
    // below, so a walk that merely kept creation order would not pass.
    for (const auto* app : { "b.app", "a.app" })
        for (const auto* stamp : { "1", "2" })
            writeJson(tree / app / stamp / "manifest.json", { { "displayName", std::string("App ") + app }, { "files", { "Sources/a.cpp" } } });
    // These four entries probe what the walk skips or tolerates: a dot name at app level, a dot
    // name at stamp level, a stamp folder with no manifest, and a manifest that is an array. None
    // may appear in the result.
    writeJson(tree / ".hidden" / "1" / "manifest.json", nlohmann::json::object());
    writeJson(tree / "a.app" / ".tmp" / "manifest.json", nlohmann::json::object());
    fs::create_directories(tree / "a.app" / "0-empty");
    writeJson(tree / "c.app" / "1" / "manifest.json", nlohmann::json::array());
    // An object manifest with unusable fields still yields a bundle. The numeric file list counts
    // as 0 files, and the empty signature reads as unsigned rather than invalid.
    writeJson(tree / "d.app" / "1" / "manifest.json", { { "files", { 1, 2 } }, { "virUrodoSignature", "" } });

    PublishedTabModel model(tree.string());
    auto bundles = model.refresh();
    EXPECT_EQ(idsOf(bundles), (std::vector<std::string> { "a.app/2", "a.app/1", "b.app/2", "b.app/1", "d.app/1" }));
    EXPECT_EQ(bundles.front().fetchPath, "/v1/modules/published/a.app/2");
    EXPECT_EQ(bundles.front().fileCount, 1);
    EXPECT_EQ(bundles.front().displayName, "App a.app");
    EXPECT_EQ(bundles.back().fileCount, 0) << "files that are not all text count none";
    EXPECT_EQ(bundles.back().trust, BundleTrust::unsigned_);
    EXPECT_EQ(bundles.back().publisherKeyShort, "\u2014");

    // A signature that does not verify is not "signed", whatever the index says.
    writeJson(tree / "b.app" / "2" / "manifest.json", { { "virUrodoSignature", "AAAA" }, { "virUrodoPublicKey", std::string(64, '0') } });
    // Position 2 is b.app/2, after a.app/2 and a.app/1. The same model object is refreshed again,
    // so this also shows that refresh reads the manifests anew instead of answering from its first
    // walk.
    EXPECT_EQ(model.refresh()[2].trust, BundleTrust::signatureInvalid);
    EXPECT_EQ(trustLabel(BundleTrust::signatureInvalid), "signature invalid");

    // An index with one row that is no object is ignored as a whole.
    writeJson(tree / "index.json", { { "bundles", { { { "targetAppId", "b.app" }, { "stamp", "1" } }, 3 } } });
    // Five is the count from the walk. Had the one well-formed row been accepted, the size would
    // be 1.
    EXPECT_EQ(model.refresh().size(), 5u);
    EXPECT_TRUE(PublishedTabModel((tree / "missing").string()).refresh().empty());
}

TEST(ModsPublishedTest, IndexRowsAreNewestFirstKeepingTiesAndDroppingRowsWithoutAStamp)
{
    kiv::test::TempDir root;
    const fs::path tree = root.path();
    // No manifests exist here, so every value comes from the index. kiv.c carries the latest date
    // and would lead the list if its missing stamp did not drop it; kiv.a and kiv.d share a date
    // and must stay in file order.
    writeJson(tree / "index.json",
        { { "creatorNamespace", "0123456789abcdef" },
            { "bundles",
                { { { "targetAppId", "kiv.a" }, { "stamp", "s1" }, { "publishedAt", "2026-01-01T00:00:00Z" }, { "signed", true } },
                    { { "targetAppId", "kiv.b" }, { "stamp", "s2" }, { "publishedAt", "2026-03-01T00:00:00Z" }, { "fileCount", 4 } },
                    { { "targetAppId", "kiv.c" }, { "publishedAt", "2026-09-01T00:00:00Z" } },
                    { { "targetAppId", "kiv.d" }, { "stamp", "s4" }, { "publishedAt", "2026-01-01T00:00:00Z" }, { "bundlePath", "kiv.d/other" } } } } });
    auto bundles = PublishedTabModel(tree.string()).refresh();
    // kiv.d has both a stamp and a bundlePath, and the path wins: the id is kiv.d/other, not
    // kiv.d/s4.
    EXPECT_EQ(idsOf(bundles), (std::vector<std::string> { "kiv.b/s2", "kiv.a/s1", "kiv.d/other" }));
    EXPECT_EQ(bundles[0].fileCount, 4);
    // With no display name given, the app id stands in.
    EXPECT_EQ(bundles[0].displayName, "kiv.b");
    EXPECT_EQ(bundles[2].fetchPath, "/v1/modules/published/kiv.d/other");
    EXPECT_EQ(bundles[1].trust, BundleTrust::unsigned_) << "the index's word alone signs nothing";
    EXPECT_EQ(bundles[1].publisherKeyShort, "\u2014");
}

TEST(ModsInstallPlanTest, TheLedgersBundleWithItsHashAndTheVersionItBelongsTo)
{
    desktop::test::application();
    kiv::test::TempDir home;
    QObject context;
    appkit::QtMainQueue mainQueue { context };
    virurodo::SoakWindowLedger ledger(home.path() + "/soak-window.json", mainQueue);
    // Two different fill characters make it plain in a failed comparison which bundle's hash was
    // picked.
    const std::string current(64, 'c'), prior(64, 'b');
    virurodo::CatalogMod entry;
    entry.bundleURL = "https://cdn.example/tides-1.1.zip";
    entry.bundleHash = current;
    entry.modVersion = "1.1";
    entry.priorBundle = virurodo::PriorBundleSnapshot { .bundleURL = "https://cdn.example/tides-1.0.zip", .bundleHash = prior, .modVersion = "1.0" };

    // With no outcomes recorded the ledger has nothing against the release, so the entry's own
    // URL, hash and version are planned.
    EXPECT_EQ(planCatalogInstall(ledger, "tides", entry), (CatalogInstallPlan { *entry.bundleURL, current, "1.1" }));
    EXPECT_EQ(planCatalogInstall(ledger, "tides", std::nullopt), std::nullopt);
    auto noHash = entry;
    noHash.bundleHash.reset();
    // The prior bundle is cleared too, so a missing plan can't be confused with a choice about the
    // older release.
    noHash.priorBundle.reset();
    EXPECT_EQ(planCatalogInstall(ledger, "tides", noHash), std::nullopt) << "an unchecked bundle is never installed";
    auto plain = noHash;
    plain.bundleURL = "http://cdn.example/tides.zip";
    // The hash is put back, which leaves the http scheme as the only reason to refuse.
    plain.bundleHash = current;
    EXPECT_EQ(planCatalogInstall(ledger, "tides", plain), std::nullopt);

    using Result = virurodo::SoakAttempt::Result;
    // One failure among five outcomes, 20 percent, is not enough to roll back. The failure
    // recorded after this makes it 2 of 6, about 33 percent, and that tips the ledger.
    for (auto result : { Result::fail, Result::ok, Result::ok, Result::ok, Result::ok })
        ledger.recordOutcome("tides", "1.1", result);
    EXPECT_EQ(planCatalogInstall(ledger, "tides", entry)->url, *entry.bundleURL) << "one failure in five keeps the release";
    ledger.recordOutcome("tides", "1.1", Result::fail);
    ASSERT_TRUE(ledger.isRolledBack("tides"));
    // URL, hash and version must switch together: the prior URL paired with the current hash would
    // describe a bundle that doesn't exist.
    EXPECT_EQ(planCatalogInstall(ledger, "tides", entry), (CatalogInstallPlan { "https://cdn.example/tides-1.0.zip", prior, "1.0" }));
    auto unversioned = entry;
    unversioned.modVersion.reset();
    unversioned.priorBundle.reset();
    // A different mod id is used because "tides" is already rolled back in this ledger. A missing
    // version does not block the plan, unlike a missing hash.
    EXPECT_EQ(planCatalogInstall(ledger, "other", unversioned)->version, "unknown");
}

TEST(ModsDetailTest, ReviewerNamesAndSummaries)
{
    // Eight characters is the shortest key tried that gets shortened, to its first four behind the
    // prefix; seven characters and the empty key come back unchanged.
    const std::pair<std::string_view, std::string_view> names[] = { { "abcdefgh", "particle-abcd" }, { "abcdefg", "abcdefg" },
        { std::string_view("0123456789abcdef0123456789abcdef"), "particle-0123" }, { "", "" } };
    for (auto [key, name] : names)
        EXPECT_EQ(reviewerName(key), name) << key;
    // No reviews gives a dash, not 0.0, so an unrated module does not look like a badly rated one.
    EXPECT_EQ(averageText({ .count = 0 }), "\u2014");
    EXPECT_EQ(averageText({ .count = 3, .average = 4.333 }), "4.3");
    EXPECT_EQ(averageText({ .count = 1, .average = 4 }), "4.0");
    EXPECT_EQ(reviewedLine(0), "0 Didovozs reviewed");
    EXPECT_EQ(reviewedLine(1), "1 Didovoz reviewed");
    EXPECT_EQ(reviewedLine(3), "3 Didovozs reviewed");
}

class ModsDetailModelTest : public ::testing::Test {
protected:
    ModsDetailModelTest() { desktop::test::application(); }

    // The clock captures the fixture, so a sheet must not outlive it. Tests swap
    // bridge.identityStatus after this call and expect the sheet to notice.
    std::unique_ptr<ModuleDetailModel> makeSheet()
    {
        return std::make_unique<ModuleDetailModel>(
            ModuleDetailModel::Dependencies { .reviews = reviews, .trusted = trusted, .bridge = bridge, .clock = [this] { return now; } },
            "ai.qavo.apps.weather", "Weather");
    }

    // Members are built top to bottom and destroyed in reverse, so this order matters: the stores
    // use home, mainQueue and now, and trusted also takes reviews. Both stores and the sheet read
    // now through lambdas, so moving it shifts time for all of them at once.
    kiv::test::TempDir home;
    QObject context;
    appkit::QtMainQueue mainQueue { context };
    std::chrono::system_clock::time_point now { std::chrono::sys_days(std::chrono::year(2026) / 6 / 1) };
    virurodo::ReviewsStore reviews { home.path() + "/reviews.json", mainQueue, [this] { return now; } };
    virurodo::TrustedReporterStore trusted { home.path() + "/trusted.json", reviews, mainQueue, [this] { return now; } };
    virurodo::ModAdminBridge bridge;
};

// One running scenario: the store, the identity and the clock carry over from step to step, so
// reordering the blocks changes what the later ones see.
TEST_F(ModsDetailModelTest, TheFormWritesUnderThePublishingKeyAndTheSummaryFollows)
{
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->average(), "\u2014");
    EXPECT_EQ(sheet->countLine(), "0 Didovozs reviewed");
    EXPECT_TRUE(sheet->reviews().isEmpty());
    EXPECT_EQ(sheet->newRating(), 5);

    // Without an identity nothing is written and the form keeps its text.
    sheet->setNewComment("Lovely.");
    sheet->submitReview();
    EXPECT_EQ(sheet->writeError().toStdString(), ModuleDetailModel::kNoIdentity);
    bridge.identityStatus = [] { return virurodo::IdentityStatus { .pubkeyHex = std::string() }; };
    sheet->submitReview();
    EXPECT_EQ(sheet->writeError().toStdString(), ModuleDetailModel::kNoIdentity) << "an empty key is none";
    EXPECT_TRUE(reviews.reviews("ai.qavo.apps.weather").empty());

    const std::string key(64, 'e');
    bridge.identityStatus = [&key] { return virurodo::IdentityStatus { .pubkeyHex = key }; };
    // One character past the limit. The identity is valid by now, so length is the only thing left
    // to refuse.
    sheet->setNewComment(QString(501, 'x'));
    sheet->submitReview();
    EXPECT_EQ(sheet->writeError(), "Keep the comment to 500 characters.");
    EXPECT_TRUE(reviews.reviews("ai.qavo.apps.weather").empty());

    // The spy is attached before the submit so that the change signal can't be missed.
    QSignalSpy redrawn(sheet.get(), &ModuleDetailModel::reviewsChanged);
    sheet->setNewRating(4);
    sheet->setNewComment("Lovely.");
    sheet->submitReview();
    EXPECT_EQ(sheet->writeError(), "");
    EXPECT_EQ(sheet->newComment(), "");
    // A successful submit clears the comment and the error but leaves the rating where the user
    // set it.
    EXPECT_EQ(sheet->newRating(), 4);
    EXPECT_TRUE(desktop::test::waitFor([&] { return !redrawn.isEmpty(); })) << "the store's change redraws the sheet";
    EXPECT_EQ(sheet->average(), "4.0");
    EXPECT_EQ(sheet->countLine(), "1 Didovoz reviewed");
    auto stored = reviews.reviews("ai.qavo.apps.weather");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().didovozPubkey, key);
    EXPECT_EQ(stored.front().comment, "Lovely.");
    auto bars = sheet->distribution();
    ASSERT_EQ(bars.size(), 5);
    // The bars start at five stars, so index 1 is the four-star bar. It holds the only review and
    // is therefore full.
    EXPECT_EQ(bars[1].toMap()["stars"], 4);
    EXPECT_EQ(bars[1].toMap()["fraction"].toDouble(), 1.0);
    EXPECT_EQ(bars[0].toMap()["fraction"].toDouble(), 0.0);

    // Writing again rewrites the one review; its date is said in short units.
    now += std::chrono::hours(3);
    sheet->setNewRating(2);
    // The comment field is still empty from the first submit, so this rewrite carries a rating of
    // 2 and no text.
    sheet->submitReview();
    auto rows = sheet->reviews();
    ASSERT_EQ(rows.size(), 1);
    auto row = rows.front().toMap();
    EXPECT_EQ(row["rating"], 2);
    EXPECT_EQ(row["reviewer"], "particle-eeee");
    EXPECT_EQ(row["comment"], "") << "an empty comment removes the stored one";
    // The rewrite happened at the current time, yet the row says three hours: the date shown is
    // that of the first submit.
    EXPECT_EQ(row["date"], "3 hr. ago");

    // Another user's helpful vote, and taking it back.
    const std::string other(64, 'f');
    // Swapping the identity under the open sheet makes the next calls act as a second user, whose
    // vote is separate from the author's review.
    bridge.identityStatus = [&other] { return virurodo::IdentityStatus { .pubkeyHex = other }; };
    sheet->toggleHelpful(row["id"].toString());
    EXPECT_EQ(sheet->reviews().front().toMap()["helpfulCount"], 1);
    EXPECT_TRUE(sheet->reviews().front().toMap()["helpfulByMe"].toBool());
    // The id read before the vote still finds the review, and the second toggle takes the count
    // from 1 back to 0.
    sheet->toggleHelpful(row["id"].toString());
    EXPECT_EQ(sheet->reviews().front().toMap()["helpfulCount"], 0);
}

} // namespace
} // namespace kiv::desktop::mods
