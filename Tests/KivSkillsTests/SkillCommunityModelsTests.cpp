/*
 * Checks how the community records turn into JSON and back, and the rules that compute something:
 * the clamped vote difference and the price split of a purchase. Each record type is wrapped in a
 * RecordCase that hides its type behind lambdas, so one loop can send every case through text and
 * another can strip its keys one at a time. The other tests pin exact output, refusals by type,
 * the optional review and the category table. Fixtures are built anew on each call, so a test may
 * alter its copy.
 */
#include "KivSkills/Safety/SkillCommunityModels.h"

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace kiv::skills {
namespace {

PublishedSkill publishedSkill()
{
    // Values are positional, so they must follow the declaration order of PublishedSkill. The
    // counts all differ (12, 340, 3, 7), so two swapped ones show up in the exact text of
    // KeysAreTheFieldNames.
    return { "skill-1", "Pdf Tools", "Splits and merges PDFs", "1.2.0", "Ada", "node-a", "doc.fill",
        { "pdf", "files" }, "ab12", "cd34", "2026-12-01T10:00:00Z", 4.5, 12, 340, 3, 7, true, 2.99 };
}

KnowledgeContribution contribution()
{
    // The 3 and 5 are the up and down votes behind the net -2 in NetVotesSubtractsAndStaysInRange.
    return { "k-1", "skill-1", "Flatten forms before merging", KnowledgeCategory::gotcha, 0.8, "ee01", "ff02",
        "node-b", "2026-12-02T08:00:00Z", 3, 5, false };
}

// Writes a record, reads it back from text and compares; then removes each
// key in turn and expects reading to fail naming that key.
struct RecordCase {
    const char* name;
    json::Value encoded;
    std::function<bool(const json::Value&)> decodesEqual;
    std::function<Expected<bool>(const json::Value&)> decode;
    std::vector<std::string> optionalKeys;
};

// Uses one record both for the encoded value and for the comparison, which is why a purchase with
// a fresh id still matches itself. The lambdas hold copies of record and decoder, since the record
// passed in may be a temporary that is gone when a test calls them.
template <typename Record, typename Decoder>
RecordCase recordCase(const char* name, const Record& record, Decoder decoder, std::vector<std::string> optionalKeys = {})
{
    return RecordCase {
        name,
        encodeJson(record),
        [record, decoder](const json::Value& value) {
            auto decoded = decoder(value);
            return decoded && *decoded == record;
        },
        [decoder](const json::Value& value) -> Expected<bool> {
            auto decoded = decoder(value);
            // Swaps the decoded record for a plain true but passes the error on, because the test
            // of missing keys reads its message.
            if (!decoded)
                return std::unexpected(decoded.error());
            return true;
        },
        std::move(optionalKeys),
    };
}

std::vector<RecordCase> allRecords()
{
    return {
        recordCase("NodeIdentity", NodeIdentity { "node-a", "Ada's desk", "0a1b", "2026-12-01T09:00:00Z" },
            decodeNodeIdentity),
        recordCase("PublishedSkill", publishedSkill(), decodePublishedSkill),
        recordCase("SkillPurchase", SkillPurchase::create("skill-1", "node-b", "node-a", 4.99), decodeSkillPurchase),
        recordCase("SkillVersion",
            SkillVersion { "skill-1", "1.2.0", "Faster merge", "ab12", "cd34", "2026-12-01T10:00:00Z" },
            decodeSkillVersion),
        recordCase("SkillRating", SkillRating { "skill-1", "node-b", 4, "Works well", "2026-12-03T11:00:00Z" },
            decodeSkillRating, { "review" }),
        recordCase("KnowledgeContribution", contribution(), decodeKnowledgeContribution),
        recordCase("PeerNode", PeerNode { "node-c", "Lab", "192.168.1.20", 7443, "2026-12-04T12:00:00Z", 9, 40 },
            decodePeerNode),
        recordCase("SkillSharingPrefs", SkillSharingPrefs { "skill-1", true, false }, decodeSkillSharingPrefs),
    };
}

TEST(SkillCommunityModelsTest, EveryRecordSurvivesATripThroughText)
{
    for (const auto& record : allRecords()) {
        SCOPED_TRACE(record.name);
        // Going through text, not just the value tree, also shows that a number such as 4.99 is
        // printed with enough digits to read back equal.
        auto reparsed = json::parse(json::dump(record.encoded));
        ASSERT_TRUE(reparsed);
        EXPECT_TRUE(record.decodesEqual(*reparsed));
    }
}

TEST(SkillCommunityModelsTest, EveryRequiredKeyIsNeededAndNamedWhenMissing)
{
    for (const auto& record : allRecords()) {
        // Only keys present in the encoded sample are tried, so the sample rating must carry a
        // review for its optional key to be covered. Erasing works on a copy because the loop is
        // walking the original.
        for (const auto& [key, value] : record.encoded.items()) {
            SCOPED_TRACE(std::string(record.name) + "." + key);
            auto without = record.encoded;
            without.erase(key);
            auto decoded = record.decode(without);
            bool optional = std::ranges::find(record.optionalKeys, key) != record.optionalKeys.end();
            if (optional) {
                EXPECT_TRUE(decoded);
                continue;
            }
            ASSERT_FALSE(decoded);
            // The key is searched with its quotes, so a message naming "ratingCount" can't pass
            // for one about "rating".
            EXPECT_NE(decoded.error().message.find("\"" + key + "\""), std::string::npos) << decoded.error().message;
        }
    }
}

TEST(SkillCommunityModelsTest, KeysAreTheFieldNames)
{
    auto encoded = encodeJson(publishedSkill());
    // One full text pins the key names, their alphabetical order and the number format at once; an
    // added, renamed or retyped field changes it.
    EXPECT_EQ(json::dump(encoded),
        R"({"author":"Ada","authorNodeID":"node-a","contributors":3,"description":"Splits and merges PDFs",)"
        R"("downloadCount":340,"icon":"doc.fill","id":"skill-1","isPremium":true,"knowledgeCount":7,)"
        R"("name":"Pdf Tools","packageHash":"ab12","price":2.99,"publishedAt":"2026-12-01T10:00:00Z",)"
        R"("rating":4.5,"ratingCount":12,"signature":"cd34","tags":["pdf","files"],"version":"1.2.0"})");
    EXPECT_EQ(encodeJson(contribution())["category"], "gotcha");
}

TEST(SkillCommunityModelsTest, WrongTypesAreRefused)
{
    auto skill = encodeJson(publishedSkill());
    // One bad element is enough to refuse the list: the 3 is neither dropped nor turned into text.
    skill["tags"] = json::Value::array({ "pdf", 3 });
    auto decoded = decodePublishedSkill(skill);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message.find("\"tags\""), std::string::npos);

    auto peer = encodeJson(PeerNode { "node-c", "Lab", "host", 1, "now", 0, 0 });
    // Digits inside a string are not converted to a port number.
    peer["port"] = "7443";
    EXPECT_FALSE(decodePeerNode(peer));
    EXPECT_FALSE(decodePeerNode(json::Value::array()));
}

TEST(SkillCommunityModelsTest, ReviewIsOptionalBothWays)
{
    SkillRating rating { "skill-1", "node-b", 5, std::nullopt, "2026-12-03T11:00:00Z" };
    auto encoded = encodeJson(rating);
    EXPECT_FALSE(encoded.contains("review"));
    auto decoded = decodeSkillRating(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, rating);

    // Writing leaves the key out, but reading also takes an explicit null as no review.
    encoded["review"] = nullptr;
    decoded = decodeSkillRating(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->review, std::nullopt);

    // Optional covers absence only; a value of the wrong type is still an error.
    encoded["review"] = 7;
    EXPECT_FALSE(decodeSkillRating(encoded));
}

TEST(SkillCommunityModelsTest, CategoriesKeepTheirOrderLabelsAndRawValues)
{
    const std::pair<KnowledgeCategory, const char*> expected[] = {
        { KnowledgeCategory::technique, "Technique" },
        { KnowledgeCategory::gotcha, "Gotcha" },
        { KnowledgeCategory::reference, "Reference" },
        { KnowledgeCategory::correction, "Correction" },
        { KnowledgeCategory::tip, "Tip" },
    };
    // Must stop the test on a mismatch, since the loop indexes both lists by the length of
    // expected.
    ASSERT_EQ(kAllKnowledgeCategories.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        auto category = kAllKnowledgeCategories[index];
        EXPECT_EQ(category, expected[index].first);
        EXPECT_EQ(label(category), expected[index].second);
        EXPECT_EQ(knowledgeCategoryFrom(rawValue(category)), category);
    }
    // "Tip" is a label, and labels are not accepted as raw values.
    EXPECT_EQ(knowledgeCategoryFrom("Tip"), std::nullopt);
    EXPECT_EQ(knowledgeCategoryFrom(""), std::nullopt);

    auto encoded = encodeJson(contribution());
    encoded["category"] = "trick";
    auto decoded = decodeKnowledgeContribution(encoded);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message.find("trick"), std::string::npos);
}

TEST(SkillCommunityModelsTest, NetVotesSubtractsAndStaysInRange)
{
    auto record = contribution();
    EXPECT_EQ(record.netVotes(), -2);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // kMax - (-1) would overflow, which is undefined for signed integers, so the result must stop
    // at kMax; below, kMin - 1 must stop at kMin.
    record.upvotes = kMax;
    record.downvotes = -1;
    EXPECT_EQ(record.netVotes(), kMax);
    record.upvotes = kMin;
    record.downvotes = 1;
    EXPECT_EQ(record.netVotes(), kMin);
}

TEST(SkillCommunityModelsTest, PurchaseSplitsThePriceInCents)
{
    struct Case {
        double price;
        double fee;
        double revenue;
    };
    // The fee is 15 % rounded to whole cents and the seller gets the rest: 4.99 gives 0.7485, so
    // 0.75 and 4.24; 0.05 gives 0.0075, so 0.01 and 0.04.
    const Case cases[] = {
        { 10, 1.5, 8.5 },
        { 4.99, 0.75, 4.24 },
        { 0.10, 0.02, 0.08 },
        { 0, 0, 0 },
        { 0.05, 0.01, 0.04 },
        { 19.99, 3.0, 16.99 },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.price);
        auto purchase = SkillPurchase::create("skill-1", "buyer", "seller", item.price);
        EXPECT_EQ(purchase.price, item.price);
        EXPECT_DOUBLE_EQ(purchase.platformFee, item.fee);
        EXPECT_DOUBLE_EQ(purchase.sellerRevenue, item.revenue);
        // Taking revenue as the remainder, not rounding it separately, keeps the two parts adding
        // up to the price.
        EXPECT_DOUBLE_EQ(purchase.platformFee + purchase.sellerRevenue, item.price);
    }
    EXPECT_EQ(SkillPurchase::platformFeeRate, 0.15);
}

TEST(SkillCommunityModelsTest, PurchaseHasAFreshUpperCaseIdAndAUtcStamp)
{
    auto before = time::Clock::now();
    auto first = SkillPurchase::create("skill-1", "buyer", "seller", 10);
    auto second = SkillPurchase::create("skill-1", "buyer", "seller", 10);

    EXPECT_EQ(first.skillID, "skill-1");
    EXPECT_EQ(first.buyerNodeID, "buyer");
    EXPECT_EQ(first.sellerNodeID, "seller");
    auto id = Uuid::parse(first.id);
    ASSERT_TRUE(id);
    // Parsing and writing the id again must give the same text, which also fixes its letter case.
    EXPECT_EQ(id->text(), first.id);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);

    // The sample text stands for the expected length only: whole seconds, no fraction.
    ASSERT_EQ(first.createdAt.size(), std::string("2026-12-17T01:30:08Z").size());
    EXPECT_EQ(first.createdAt.back(), 'Z');
    auto stamped = time::parseIso8601(first.createdAt);
    ASSERT_TRUE(stamped);
    // The stamp has no fraction, so the start time is floored too; otherwise a start at 08.7 s
    // would seem later than a stamp of 08 s.
    EXPECT_GE(*stamped, std::chrono::floor<std::chrono::seconds>(before));
}

} // namespace
} // namespace kiv::skills
