/*
 * Puts a list of unmet requests through its life: repeats merge into counted entries, a full list
 * drops one, and the list goes to a JSON file after a quiet spell. The fixture gives the lists a
 * test opens the same temp folder, wall clock and manual scheduler, so a second list reads what
 * the first one wrote. The two time sources move separately: the clock stamps entries and the name
 * of a set-aside file, while the scheduler decides when a delayed save runs. Tests record wants,
 * then compare the returned entry, the ranking or the bytes on disk.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/Research/CapabilityWishlist.h"
#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Scheduler.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace kiv::autonomy::test {
namespace {

using research::CapabilityWishlist;
using research::WishCategory;
using research::WishlistConfiguration;

class CapabilityWishlistTest : public ::testing::Test {
protected:
    // The fixed 40 is the length of the message prefix that decides whether two texts are the same
    // want. Passing a file replaces the shared path, which the failing-write test needs.
    std::unique_ptr<CapabilityWishlist> open(int maxEntries = 500, double debounce = 2.0, std::optional<std::string> file = std::nullopt)
    {
        WishlistConfiguration configuration(file.value_or(path()), maxEntries, 200, 300, 40, debounce);
        return std::make_unique<CapabilityWishlist>(configuration, scheduler, clock.function());
    }
    std::string path() const { return folder.file("capability-wishlist.json"); }
    // A missing file is read as the text "null", and broken JSON gives a discarded value because
    // exceptions are switched off. Neither is an array, so callers test is_array() first.
    nlohmann::json stored() const { return nlohmann::json::parse(base::readFile(path()).value_or("null"), nullptr, false); }

    // The wishlists live inside the test bodies, so they are destroyed before these members. A
    // save made while a list is being destroyed therefore still finds its folder.
    kiv::test::TempDir folder;
    TestWallClock clock;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    CapturedLog log;
};

TEST_F(CapabilityWishlistTest, TheConfigurationRaisesEveryLimitToItsMinimum)
{
    WishlistConfiguration low(std::nullopt, 0, 5, 5, 3, -1);
    EXPECT_EQ(low.maxEntries, 1);
    EXPECT_EQ(low.messageMaxChars, 20);
    EXPECT_EQ(low.errorMaxChars, 20);
    EXPECT_EQ(low.dedupPrefixChars, 10);
    EXPECT_EQ(low.saveDebounceSeconds, 0.0);
    // NaN compares false with every number, so a clamp resting on a single comparison can let it
    // through. The other arguments sit exactly on their minimums, which leaves the delay as the
    // one value in question.
    EXPECT_EQ(WishlistConfiguration(std::nullopt, 1, 20, 20, 10, std::nan("")).saveDebounceSeconds, 0.0);
}

TEST_F(CapabilityWishlistTest, RepeatsOfOneWantCountOnOneEntry)
{
    auto wishlist = open();
    auto first = wishlist->record("Book me a table at Nopa tonight for two people at eight", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
    clock.advance(std::chrono::seconds(30));
    // The same first 40 characters in another letter case, then different words.
    auto again = wishlist->record("BOOK ME A TABLE AT NOPA TONIGHT FOR TWO PEOPLE, or three", std::nullopt, std::nullopt,
        WishCategory::missingCapability, "yarrick");
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.count, 2);
    EXPECT_EQ(again.firstSeen, first.firstSeen);
    EXPECT_EQ(again.lastSeen, first.firstSeen + std::chrono::seconds(30));
    // A merge moves the count and lastSeen; the wording and the agent stay those of the first
    // recording.
    EXPECT_EQ(again.userMessage, "Book me a table at Nopa tonight for two people at eight");
    EXPECT_EQ(again.agentID, "vello");

    // Word for word the first message, so the category alone keeps the two apart.
    auto elsewhere = wishlist->record("Book me a table at Nopa tonight for two people at eight", std::nullopt, std::nullopt, WishCategory::blocked, "vello");
    EXPECT_NE(elsewhere.id, first.id);

    // A tool's failures join whatever the user asked; another category is another want.
    auto mail = wishlist->record("Any unread mail?", std::string("mail_unread"), std::string("mail tool error: no Mail here"),
        WishCategory::toolFailure, "vello");
    auto mailAgain = wishlist->record("Read my inbox", std::string("mail_unread"), std::string("other"), WishCategory::toolFailure, "vello");
    EXPECT_EQ(mailAgain.id, mail.id);
    EXPECT_EQ(mailAgain.errorMessage, "mail tool error: no Mail here");
    auto mailDenied = wishlist->record("Read my inbox", std::string("mail_unread"), std::nullopt, WishCategory::accessDenied, "vello");
    EXPECT_NE(mailDenied.id, mail.id);
    // Six recordings made four entries: the table (2), the blocked table (1), the mail failure (2)
    // and the denied mail (1). The two with count 2 lead the ranking below.
    EXPECT_EQ(wishlist->count(), 4u);

    auto top = wishlist->list(2);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].count, 2);
    EXPECT_EQ(top[0].id, first.id) << "equal counts keep their order";
    EXPECT_EQ(top[1].id, mail.id);
    EXPECT_TRUE(wishlist->list(0).empty());
    EXPECT_TRUE(wishlist->list(-5).empty());
    // The argument limits topRequested and nothing else. The total and the categories count
    // entries, not repeats, hence 4 and not 6.
    auto stats = wishlist->stats(0);
    EXPECT_EQ(stats.total, 4u);
    EXPECT_TRUE(stats.topRequested.empty());
    EXPECT_EQ(stats.perCategory, (std::map<std::string, std::size_t> { { "accessDenied", 1 }, { "blocked", 1 }, { "missingCapability", 1 },
                                     { "toolFailure", 1 } }));
    EXPECT_EQ(wishlist->topByCategory().at("toolFailure").front().count, 2);
}

TEST_F(CapabilityWishlistTest, MessagesAndErrorsAreCutToTheirLimitsInCharacters)
{
    WishlistConfiguration configuration(path(), 10, 20, 20, 10, 0);
    CapabilityWishlist wishlist(configuration, scheduler, clock.function());
    // Four letters of the first word take two bytes each, so the 20 characters kept are 24 bytes.
    // A cut at 20 bytes would already end after "requests".
    auto entry = wishlist.record("Ünïcödé requests are cut by what a reader sees", std::string("a_tool_with_a_very_long_name_indeed"),
        std::string("an error message that runs on and on"), WishCategory::toolFailure, "an-agent-id-that-is-long-too");
    EXPECT_EQ(entry.userMessage, "Ünïcödé requests are");
    EXPECT_EQ(entry.errorMessage, "an error message tha");
    EXPECT_EQ(entry.toolName, "a_tool_with_a_very_long_name_indeed");
    EXPECT_EQ(entry.agentID, "an-agent-id-that-is-long-too");
}

TEST_F(CapabilityWishlistTest, AFullListMakesRoomByDroppingItsLeastCountedWant)
{
    auto wishlist = open(2);
    auto often = wishlist->record("Translate this into Klingon", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
    wishlist->record("Translate this into Klingon", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
    auto once = wishlist->record("Order more printer paper", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
    // The list holds counts 2 and 1, so the printer paper goes. The newcomer also starts at 1, so
    // it must not be a candidate for its own eviction.
    auto fresh = wishlist->record("Water the plants at nine", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");

    auto kept = wishlist->list(10);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, often.id);
    EXPECT_EQ(kept[1].id, fresh.id) << "the new want is kept";
    EXPECT_NE(kept[1].id, once.id);
}

TEST_F(CapabilityWishlistTest, ABurstOfRecordingsIsWrittenOnceTwoSecondsAfterTheLast)
{
    auto wishlist = open();
    int ran = 0;
    for (int index = 0; index < 5; ++index) {
        // The texts differ within their first 40 characters, so they stay five entries. Every
        // recording starts the two-second wait again, and the 200 ms steps never let it run out.
        wishlist->record("Need a tool number " + std::to_string(index), std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
        ran += scheduler->advance(std::chrono::milliseconds(200));
    }
    // The last recording is already 200 ms old, so this reaches 1999 ms, one short of the delay.
    ran += scheduler->advance(std::chrono::milliseconds(1799));
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(base::fileExists(path()));
    EXPECT_EQ(scheduler->advance(std::chrono::milliseconds(1)), 1);
    EXPECT_EQ(scheduler->pending(), 0u);

    auto file = stored();
    ASSERT_TRUE(file.is_array());
    ASSERT_EQ(file.size(), 5u);
    EXPECT_EQ(file[0]["firstSeen"], "2026-12-19T09:00:00Z");
    EXPECT_EQ(file[0]["category"], "missingCapability");
    EXPECT_FALSE(file[0].contains("toolName")) << "absent values leave their keys out";
    EXPECT_NE(base::readFile(path()).value_or("").find("\n  "), std::string::npos) << "pretty-printed";

    // The file is read while the first list is still open, and whole entries are compared, so
    // dates and absent values must survive the round trip.
    auto reopened = open();
    EXPECT_EQ(reopened->list(10), wishlist->list(10));
}

TEST_F(CapabilityWishlistTest, NothingPendingIsLostWhenTheWishlistGoes)
{
    // The temporary list is destroyed at the end of this statement and the scheduler is never
    // advanced, so the save has to come from the destruction.
    open()->record("Scan the receipt on my desk", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
    ASSERT_TRUE(stored().is_array());
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(CapabilityWishlistTest, AFailedWriteIsReportedAndTriedAgain)
{
    // The parent folder does not exist yet, which makes the write fail until the test creates it.
    const std::string missing = folder.file("not-yet/capability-wishlist.json");
    auto wishlist = open(500, 2.0, missing);
    wishlist->record("Print my boarding pass", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
    auto failed = wishlist->flush();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with("Failed to save wishlist: ")) << *failed;

    std::filesystem::create_directory(folder.file("not-yet"));
    // Nothing was recorded in between: the failed flush must leave the entry marked as unsaved for
    // this one to write it.
    EXPECT_EQ(wishlist->flush(), std::nullopt);
    EXPECT_TRUE(base::fileExists(missing));

    CapabilityWishlist memoryOnly(WishlistConfiguration(std::nullopt), scheduler, clock.function());
    memoryOnly.record("Print my boarding pass", std::nullopt, std::nullopt, WishCategory::missingCapability, "vello");
    EXPECT_EQ(memoryOnly.flush(), std::nullopt);
    // Both lists share this scheduler, so zero also shows that flushing left no delayed save
    // behind for the first list.
    EXPECT_EQ(scheduler->pending(), 0u);
}

TEST_F(CapabilityWishlistTest, AFileThatDoesNotDecodeIsSetAsideAndTheListStartsEmpty)
{
    // The category is the one bad value; the rest of the entry is well formed. It is enough to
    // reject the file as a whole.
    auto entry = nlohmann::json { { "id", "5E1B4B1C-8D5B-4E61-9B7A-0B3C1E2D4F60" }, { "firstSeen", "2025-01-31T09:30:00Z" },
        { "lastSeen", "2025-01-31T09:30:00Z" }, { "count", 3 }, { "category", "wantedBadly" }, { "userMessage", "x" }, { "agentID", "vello" } };
    ASSERT_TRUE(base::writeFileAtomically(path(), nlohmann::json::array({ entry }).dump()));
    auto wishlist = open();
    EXPECT_EQ(wishlist->count(), 0u);
    // Opening the list moves the file away at once, before any new save could overwrite it.
    EXPECT_FALSE(base::fileExists(path()));
    auto names = kiv::test::folderEntries(folder.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "capability-wishlist.json.corrupt-20261219T090000Z");
    EXPECT_TRUE(log.contains("[ERROR] [Research] " + path() + " could not be read ("));
}

} // namespace
} // namespace kiv::autonomy::test
