/*
 * Tests the stores kept as JSON files on the user's side: followed modules, reviews with helpful
 * votes, and the reviewer badges derived from those reviews. The fixture supplies a temporary
 * home, a hand-driven main queue and a clock moved through now. The badge store reads the same
 * review store the test edits, so badge tests first change reviews or votes and then ask for a
 * refresh. Opening another store on the same path stands for the next start.
 */
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/SubscribedModulesStore.h"
#include "KivVirUrodo/TrustedReporters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace kiv::virurodo {
namespace {

using appkit::AppVisibility;
using Clock = std::chrono::system_clock;

struct StoreDataTest : ::testing::Test {
    std::string file(const std::string& name) const { return home.file("KIV/mod-store/" + name); }
    // The folder must exist, because the directory iterator throws otherwise. The names are
    // unsorted, so callers index them just when there is a single one.
    std::vector<std::string> asideFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.file("KIV/mod-store")))
            if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }

    test::TempDir home;
    ManualMainQueue queue;
    Clock::time_point now { std::chrono::seconds(1767000000) };
    WallClock clock { [this] { return now; } };
};

TEST_F(StoreDataTest, ReconcileKeepsPublicArrivalsAndDropsPrivateOnes)
{
    auto path = home.file("subscribed-modules.json");
    // Five entries with "a" twice give four subscriptions.
    ASSERT_TRUE(base::writeFileAtomically(path, R"({"subscribed":["a","b","c","d","a"]})"));
    SubscribedModulesStore store(path, queue, clock);
    EXPECT_EQ(store.subscribedIDs().size(), 4u) << "a repeated id is one subscription";
    int changes = 0;
    auto watch = store.observe([&] { ++changes; });

    // The four ids cover the four outcomes: public "a" arrives and stays, private "b" is dropped,
    // "c" is coming soon and stays without arriving, and "d" is not in the list and stays.
    store.reconcile({ { "a", AppVisibility::isPublic }, { "b", AppVisibility::isPrivate }, { "c", AppVisibility::comingSoon } });
    EXPECT_EQ(store.arrivedIDs(), (std::set<std::string> { "a" }));
    EXPECT_EQ(store.subscribedIDs(), (std::set<std::string> { "a", "c", "d" }));
    EXPECT_EQ(nlohmann::json::parse(*base::readFile(path)), nlohmann::json::parse(R"({"subscribed":["a","c","d"]})"));
    EXPECT_EQ(base::readFile(path)->find(' '), std::string::npos) << "written compactly";
    queue.drain();
    // The whole reconcile counts as one change, although it both dropped an id and recorded an
    // arrival.
    EXPECT_EQ(changes, 1);

    // Dismissing an arrival also ends the subscription, and that is saved: a store opened afresh
    // no longer follows "a".
    store.dismissArrival("a");
    EXPECT_TRUE(store.arrivedIDs().empty());
    EXPECT_FALSE(SubscribedModulesStore(path, queue).isSubscribed("a"));

    // Following what is already followed writes nothing.
    ASSERT_TRUE(base::writeFileAtomically(path, "{\"subscribed\":[\"c\",\"d\"]}\n"));
    SubscribedModulesStore reopened(path, queue);
    reopened.subscribe("c");
    reopened.unsubscribe("zzz");
    // The final newline is the tell-tale. The store writes a compact form, so a needless rewrite
    // would lose it.
    EXPECT_EQ(*base::readFile(path), "{\"subscribed\":[\"c\",\"d\"]}\n");
}

TEST_F(StoreDataTest, ReviewsValidateCutAndKeepTheirIdentityAcrossRewrites)
{
    ReviewsStore reviews(file("reviews.json"), queue, clock);
    for (int rating : { 0, 6 })
        EXPECT_EQ(reviews.upsert("m", "alice", rating, std::nullopt).status, ReviewsStore::WriteStatus::invalidRating) << rating;
    // A refused rating leaves no file behind.
    EXPECT_FALSE(base::fileExists(file("reviews.json")));

    std::string comment;
    // 250 emoji of 8 bytes and two code points each, plus 250 letters, make 500 characters but 750
    // code points and 2250 bytes. Cutting by bytes or code points would give a different text.
    for (int i = 0; i < 500; ++i)
        comment += i % 2 ? "a" : "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // a thumbs-up with a skin tone is one character
    auto first = reviews.upsert("m", "alice", 4, comment + "!");
    ASSERT_EQ(first.status, ReviewsStore::WriteStatus::ok);
    EXPECT_EQ(*first.review->comment, comment) << "501 characters keep 500";
    EXPECT_EQ(text::characterCount(*first.review->comment), 500u);

    // This vote gives the rewrite below something to preserve.
    ASSERT_TRUE(reviews.toggleHelpful(first.review->id, "bob"));
    now += std::chrono::hours(1);
    // A second review by the same author of the same module replaces the first. Rating and comment
    // are taken from the new call, so the missing comment erases the old one, while id, creation
    // time and votes carry over.
    auto second = reviews.upsert("m", "alice", 2, std::nullopt);
    EXPECT_EQ(second.review->id, first.review->id);
    EXPECT_EQ(second.review->createdAt, first.review->createdAt);
    EXPECT_EQ(second.review->helpful, std::vector<std::string> { "bob" });
    EXPECT_FALSE(second.review->comment);
    EXPECT_EQ(reviews.reviews("m").size(), 1u);
    EXPECT_EQ(base::readFile(file("reviews.json"))->find("\"comment\""), std::string::npos);

    // What was written is what the next start reads.
    ReviewsStore reopened(file("reviews.json"), queue, clock);
    EXPECT_EQ(reopened.reviewsByMod(), reviews.reviewsByMod());
}

TEST_F(StoreDataTest, HelpfulVotesToggleAndRefuseTheAuthorsOwn)
{
    ReviewsStore reviews(file("reviews.json"), queue, clock);
    auto review = *reviews.upsert("m", "alice", 5, "Great").review;
    auto before = reviews.reviews("m").front().helpful;
    EXPECT_TRUE(reviews.toggleHelpful(review.id, "bob"));
    EXPECT_EQ(reviews.reviews("m").front().helpful, std::vector<std::string> { "bob" });
    // The same call adds a vote and takes it back; true means that it was applied, not that a vote
    // now exists.
    EXPECT_TRUE(reviews.toggleHelpful(review.id, "bob"));
    EXPECT_EQ(reviews.reviews("m").front().helpful, before);

    EXPECT_FALSE(reviews.toggleHelpful(review.id, "alice")) << "the author's own vote";
    EXPECT_FALSE(reviews.toggleHelpful(review.id, ""));
    EXPECT_FALSE(reviews.toggleHelpful("00000000-0000-0000-0000-000000000000", "bob"));

    // Canonically equivalent ids are one module: "é" composed and decomposed.
    reviews.upsert("caf\xC3\xA9", "bob", 3, std::nullopt);
    reviews.upsert("cafe\xCC\x81", "carol", 5, std::nullopt);
    // Ratings 3 and 5 were filed under the two spellings. Counted together they give 2 reviews and
    // (3 + 5) / 2 = 4.0, and the distribution lists just the ratings that occur.
    auto summary = reviews.aggregate("caf\xC3\xA9");
    EXPECT_EQ(summary.count, 2);
    EXPECT_DOUBLE_EQ(summary.average, 4.0);
    EXPECT_EQ(summary.distribution, (std::map<int, int> { { 3, 1 }, { 5, 1 } }));
}

TEST_F(StoreDataTest, AnUndecodableFileIsSetAsideBeforeTheNextWrite)
{
    ASSERT_TRUE(base::createDirectories(home.file("KIV/mod-store")));
    // The creation time has a fraction of a second and the update time has none. The store does
    // not read this file and opens with no reviews.
    const std::string fractional = R"({"version":1,"reviews":{"m":[{"id":"A","modId":"m","didovozPubkey":"k","rating":3,
        "createdAt":"2026-01-01T00:00:00.5Z","updatedAt":"2026-01-01T00:00:00Z","helpful":[]}]}})";
    ASSERT_TRUE(base::writeFileAtomically(file("reviews.json"), fractional));
    ReviewsStore reviews(file("reviews.json"), queue, clock);
    EXPECT_TRUE(reviews.reviewsByMod().empty());
    EXPECT_TRUE(asideFiles().empty()) << "nothing moves until a write";

    // The first write moves the old file aside with its bytes unchanged, so opening a store alone
    // never disturbs it.
    ASSERT_EQ(reviews.upsert("m", "alice", 4, std::nullopt).status, ReviewsStore::WriteStatus::ok);
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(*base::readFile(home.file("KIV/mod-store/" + aside[0])), fractional);
}

TEST_F(StoreDataTest, ABadgeNeedsTenReviewsAndAVoteFromSomeoneElse)
{
    ReviewsStore reviews(file("reviews.json"), queue, clock);
    // Built after the reviews it reads, and so destroyed before them.
    TrustedReporterStore badges(file("trusted-reporters.json"), reviews, queue, clock);
    std::vector<std::string> ids;
    // An author has one review per module, so nine reviews need nine modules.
    for (int i = 0; i < 9; ++i)
        ids.push_back(reviews.upsert("m" + std::to_string(i), "alice", 4, std::nullopt).review->id);
    // With a vote in place, the number of reviews is the one condition still unmet.
    reviews.toggleHelpful(ids[0], "bob");
    EXPECT_FALSE(badges.refreshBadge("alice")) << "nine reviews";
    EXPECT_FALSE(base::fileExists(file("trusted-reporters.json")));

    ids.push_back(reviews.upsert("m9", "alice", 4, std::nullopt).review->id);
    // The second call takes the vote back, so now the count is met and the vote is missing.
    reviews.toggleHelpful(ids[0], "bob");
    EXPECT_FALSE(badges.refreshBadge("alice")) << "ten reviews and no voter";

    // One vote on one of the ten reviews is enough.
    reviews.toggleHelpful(ids[3], "bob");
    auto badge = badges.refreshBadge("alice");
    ASSERT_TRUE(badge) << "ten reviews and one other voter";
    EXPECT_EQ(badge->reviewCount, 10);
    EXPECT_TRUE(badges.isTrustedReporter("alice"));

    auto earned = badge->earnedAt;
    now += std::chrono::hours(5);
    reviews.upsert("m10", "alice", 3, std::nullopt);
    // Refreshing a badge that is still earned keeps its date, five hours on, and updates the count
    // from 10 to 11.
    auto renewed = badges.refreshBadge("alice");
    EXPECT_EQ(renewed->earnedAt, earned);
    EXPECT_EQ(renewed->reviewCount, 11);
    EXPECT_EQ(TrustedReporterStore(file("trusted-reporters.json"), reviews, queue).badges(), badges.badges());

    // Takes back the single vote, so the refresh withdraws the badge and removes it from the file
    // as well.
    reviews.toggleHelpful(ids[3], "bob");
    EXPECT_FALSE(badges.refreshBadge("alice"));
    EXPECT_EQ(base::readFile(file("trusted-reporters.json"))->find("alice"), std::string::npos);
}

TEST_F(StoreDataTest, TrustedReviewersComeFirstInTheirOrder)
{
    ReviewsStore reviews(file("reviews.json"), queue, clock);
    TrustedReporterStore badges(file("trusted-reporters.json"), reviews, queue, clock);
    for (const char* key : { "Q", "S" }) {
        std::string id;
        // After the loop id holds the tenth review, and one vote on it completes what a badge
        // needs.
        for (int i = 0; i < 10; ++i)
            id = reviews.upsert("m" + std::to_string(i), key, 5, std::nullopt).review->id;
        reviews.toggleHelpful(id, "voter");
    }
    badges.refreshAllBadges();
    std::vector<ModReview> list;
    for (const char* key : { "P", "Q", "R", "S" }) {
        list.emplace_back();
        list.back().didovozPubkey = key;
    }
    std::vector<std::string> order;
    for (const auto& review : badges.sortTrustedFirst(list))
        order.push_back(review.didovozPubkey);
    // "Q" and "S" hold badges and move to the front. Within each group the given order stays, so
    // the sort has to be stable.
    EXPECT_EQ(order, (std::vector<std::string> { "Q", "S", "P", "R" }));
}

} // namespace
} // namespace kiv::virurodo
