/*
 * Builds, names and converts the records that nodes exchange about shared skills. Each record has
 * an encodeJson overload and a decode function that use the same key strings, so a key renamed in
 * one must be renamed in the other. Decoding reads the fields one by one into locals and stops at
 * the first error, so a half-filled record is never returned. Knowledge categories travel as text
 * through rawValue and come back through knowledgeCategoryFrom. Sale amounts are worked out once,
 * in SkillPurchase::create, and from then on are carried as stored.
 */
#include "KivSkills/Safety/SkillCommunityModels.h"

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace kiv::skills {

namespace {

// Used both to scale up and to scale back, so the two steps of roundedToCents cancel out.
constexpr double kCentsPerUnit = 100.0;

// Halves away from zero, as a till would.
double roundedToCents(double amount)
{
    // 0.125 scales to 12.5, rounds to 13 and comes back as 0.13; -0.125 gives -0.13. The result is
    // still a double, so it is the nearest value to a whole cent, not an exact one.
    return std::round(amount * kCentsPerUnit) / kCentsPerUnit;
}

// One item of another type fails the whole list, so ["a", 3] gives an error and not a shortened
// list. An empty array is accepted and gives an empty vector.
Expected<std::vector<std::string>> stringList(const json::Value& object, std::string_view key)
{
    const auto* items = KIV_TRY(json::array(object, key));
    std::vector<std::string> result;
    result.reserve(items->size());
    for (const auto& item : *items) {
        if (!item.is_string())
            return fail(fmt::format("Field \"{}\" must be a list of strings.", key));
        result.push_back(item.get<std::string>());
    }
    return result;
}

// Reads the text first, so a missing key and an unknown category give different errors. The names
// in the message are written by hand and must be kept in step with rawValue when a category is
// added.
Expected<KnowledgeCategory> categoryMember(const json::Value& object, std::string_view key)
{
    auto text = KIV_TRY(json::string(object, key));
    auto found = knowledgeCategoryFrom(text);
    if (!found)
        return fail(fmt::format("Field \"{}\" holds \"{}\"; it must be one of technique, gotcha, reference, "
                                "correction or tip.",
            key, text));
    return *found;
}

} // namespace

SkillPurchase SkillPurchase::create(std::string skillID, std::string buyerNodeID, std::string sellerNodeID, double price)
{
    // The fee has to be final before the seller's share is taken from it. Rounding both shares
    // from the raw price could leave them a cent apart from the total: at 0.10 the raw shares
    // 0.015 and 0.085 are both halves.
    const double fee = roundedToCents(price * platformFeeRate);
    return SkillPurchase {
        .id = Uuid::random().text(),
        .skillID = std::move(skillID),
        .buyerNodeID = std::move(buyerNodeID),
        .sellerNodeID = std::move(sellerNodeID),
        .price = price,
        .platformFee = fee,
        .sellerRevenue = roundedToCents(price - fee),
        .createdAt = time::iso8601(time::Clock::now()),
    };
}

// These texts are the stored and exchanged form, so changing one makes records already written
// with it unreadable. The enumerator's number is not written, which leaves the order of the enum
// free to change.
std::string_view rawValue(KnowledgeCategory category)
{
    switch (category) {
    case KnowledgeCategory::technique:
        return "technique";
    case KnowledgeCategory::gotcha:
        return "gotcha";
    case KnowledgeCategory::reference:
        return "reference";
    case KnowledgeCategory::correction:
        return "correction";
    case KnowledgeCategory::tip:
        return "tip";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. With no default
    // case in the switch, a compiler can warn when a new category is not handled.
    return "technique";
}

// Capitalised form for display. It cannot be read back: knowledgeCategoryFrom compares with
// rawValue, so "Tip" is not found while "tip" is.
std::string_view label(KnowledgeCategory category)
{
    switch (category) {
    case KnowledgeCategory::technique:
        return "Technique";
    case KnowledgeCategory::gotcha:
        return "Gotcha";
    case KnowledgeCategory::reference:
        return "Reference";
    case KnowledgeCategory::correction:
        return "Correction";
    case KnowledgeCategory::tip:
        return "Tip";
    }
    return "Technique";
}

std::optional<KnowledgeCategory> knowledgeCategoryFrom(std::string_view text)
{
    // Searching by rawValue keeps reading and writing in step without a second table. A category
    // missing from kAllKnowledgeCategories could be written but would be refused on reading. The
    // match is exact, including case.
    for (auto category : kAllKnowledgeCategories) {
        if (rawValue(category) == text)
            return category;
    }
    return std::nullopt;
}

std::int64_t KnowledgeContribution::netVotes() const
{
    std::int64_t result = 0;
    // The builtin returns true on overflow, where a plain signed subtraction would be undefined
    // behaviour. The usual case ends here: 5 up and 8 down give -3.
    if (!__builtin_sub_overflow(upvotes, downvotes, &result))
        return result;
    // A difference overflows only when the two counts have opposite signs, so the sign of
    // downvotes tells the direction. The largest count minus -1 is too high and gives the maximum;
    // -2 minus the largest count is too low and gives the minimum.
    return downvotes < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The overload is chosen by the record's type, and the object carries no type name, so the reader
// must already know which decode function to call.
json::Value encodeJson(const NodeIdentity& record)
{
    return {
        { "nodeID", record.nodeID },
        { "displayName", record.displayName },
        { "publicKey", record.publicKey },
        { "createdAt", record.createdAt },
    };
}

// The tags become a JSON array, which stringList reads back in the same order; an empty list is
// written as an empty array, since the key is required on reading.
json::Value encodeJson(const PublishedSkill& record)
{
    return {
        { "id", record.id },
        { "name", record.name },
        { "description", record.description },
        { "version", record.version },
        { "author", record.author },
        { "authorNodeID", record.authorNodeID },
        { "icon", record.icon },
        { "tags", record.tags },
        { "packageHash", record.packageHash },
        { "signature", record.signature },
        { "publishedAt", record.publishedAt },
        { "rating", record.rating },
        { "ratingCount", record.ratingCount },
        { "downloadCount", record.downloadCount },
        { "contributors", record.contributors },
        { "knowledgeCount", record.knowledgeCount },
        { "isPremium", record.isPremium },
        { "price", record.price },
    };
}

// Fee and share are written beside the price instead of being left to the reader, so the amounts
// agreed at the sale survive a later change of platformFeeRate.
json::Value encodeJson(const SkillPurchase& record)
{
    return {
        { "id", record.id },
        { "skillID", record.skillID },
        { "buyerNodeID", record.buyerNodeID },
        { "sellerNodeID", record.sellerNodeID },
        { "price", record.price },
        { "platformFee", record.platformFee },
        { "sellerRevenue", record.sellerRevenue },
        { "createdAt", record.createdAt },
    };
}

// Refers to its skill by skillID and carries its own hash and signature, apart from those in
// PublishedSkill.
json::Value encodeJson(const SkillVersion& record)
{
    return {
        { "skillID", record.skillID },
        { "version", record.version },
        { "changelog", record.changelog },
        { "packageHash", record.packageHash },
        { "signature", record.signature },
        { "publishedAt", record.publishedAt },
    };
}

json::Value encodeJson(const SkillRating& record)
{
    // Built as a named object, unlike the other records, because one key depends on the record's
    // content.
    json::Value object {
        { "skillID", record.skillID },
        { "nodeID", record.nodeID },
        { "rating", record.rating },
        { "createdAt", record.createdAt },
    };
    // Without a review the key is left out and not written as null. An empty review is still a
    // review and is written as an empty string.
    if (record.review)
        object["review"] = *record.review;
    return object;
}

// The category goes out as its rawValue text. The net vote count is not written; it can be worked
// out again from the two vote fields.
json::Value encodeJson(const KnowledgeContribution& record)
{
    return {
        { "id", record.id },
        { "skillID", record.skillID },
        { "text", record.text },
        { "category", rawValue(record.category) },
        { "confidence", record.confidence },
        { "contentHash", record.contentHash },
        { "signature", record.signature },
        { "authorNodeID", record.authorNodeID },
        { "createdAt", record.createdAt },
        { "upvotes", record.upvotes },
        { "downvotes", record.downvotes },
        { "synced", record.synced },
    };
}

// The last-seen time is passed on as the text held in the record; nothing here parses or reformats
// it.
json::Value encodeJson(const PeerNode& record)
{
    return {
        { "nodeID", record.nodeID },
        { "displayName", record.displayName },
        { "host", record.host },
        { "port", record.port },
        { "lastSeen", record.lastSeen },
        { "skillCount", record.skillCount },
        { "knowledgeCount", record.knowledgeCount },
    };
}

// Both flags are written even when false, because the reader treats a missing flag as an error and
// not as a refusal.
json::Value encodeJson(const SkillSharingPrefs& record)
{
    return {
        { "skillID", record.skillID },
        { "shareKnowledge", record.shareKnowledge },
        { "receiveKnowledge", record.receiveKnowledge },
    };
}

// KIV_TRY leaves the function with the error of the field that failed, so the order of these lines
// decides which problem is named when several keys are wrong. Keys not asked for are ignored,
// which lets an object carry extra fields.
Expected<NodeIdentity> decodeNodeIdentity(const json::Value& object)
{
    auto nodeID = KIV_TRY(json::string(object, "nodeID"));
    auto displayName = KIV_TRY(json::string(object, "displayName"));
    auto publicKey = KIV_TRY(json::string(object, "publicKey"));
    auto createdAt = KIV_TRY(json::string(object, "createdAt"));
    return NodeIdentity {
        .nodeID = std::move(nodeID),
        .displayName = std::move(displayName),
        .publicKey = std::move(publicKey),
        .createdAt = std::move(createdAt),
    };
}

// Checks presence and type, not meaning: the hash and signature are taken as text and are not
// verified here.
Expected<PublishedSkill> decodePublishedSkill(const json::Value& object)
{
    auto id = KIV_TRY(json::string(object, "id"));
    auto name = KIV_TRY(json::string(object, "name"));
    auto description = KIV_TRY(json::string(object, "description"));
    auto version = KIV_TRY(json::string(object, "version"));
    auto author = KIV_TRY(json::string(object, "author"));
    auto authorNodeID = KIV_TRY(json::string(object, "authorNodeID"));
    auto icon = KIV_TRY(json::string(object, "icon"));
    auto tags = KIV_TRY(stringList(object, "tags"));
    auto packageHash = KIV_TRY(json::string(object, "packageHash"));
    auto signature = KIV_TRY(json::string(object, "signature"));
    auto publishedAt = KIV_TRY(json::string(object, "publishedAt"));
    // The rating here is a fractional number beside a ratingCount, while the rating in a single
    // SkillRating is an integer.
    auto rating = KIV_TRY(json::number(object, "rating"));
    auto ratingCount = KIV_TRY(json::integer(object, "ratingCount"));
    auto downloadCount = KIV_TRY(json::integer(object, "downloadCount"));
    auto contributors = KIV_TRY(json::integer(object, "contributors"));
    auto knowledgeCount = KIV_TRY(json::integer(object, "knowledgeCount"));
    auto isPremium = KIV_TRY(json::boolean(object, "isPremium"));
    auto price = KIV_TRY(json::number(object, "price"));
    // The fields must stay in the order the struct declares them, as C++ requires for designated
    // initializers.
    return PublishedSkill {
        .id = std::move(id),
        .name = std::move(name),
        .description = std::move(description),
        .version = std::move(version),
        .author = std::move(author),
        .authorNodeID = std::move(authorNodeID),
        .icon = std::move(icon),
        .tags = std::move(tags),
        .packageHash = std::move(packageHash),
        .signature = std::move(signature),
        .publishedAt = std::move(publishedAt),
        .rating = std::move(rating),
        .ratingCount = std::move(ratingCount),
        .downloadCount = std::move(downloadCount),
        .contributors = std::move(contributors),
        .knowledgeCount = std::move(knowledgeCount),
        .isPremium = std::move(isPremium),
        .price = std::move(price),
    };
}

// Does not go through SkillPurchase::create, which would give the sale a new id and time and work
// out the amounts again. A price of 10 with a fee of 2 is kept as it stands, although today's rate
// would give 1.50.
Expected<SkillPurchase> decodeSkillPurchase(const json::Value& object)
{
    auto id = KIV_TRY(json::string(object, "id"));
    auto skillID = KIV_TRY(json::string(object, "skillID"));
    auto buyerNodeID = KIV_TRY(json::string(object, "buyerNodeID"));
    auto sellerNodeID = KIV_TRY(json::string(object, "sellerNodeID"));
    auto price = KIV_TRY(json::number(object, "price"));
    auto platformFee = KIV_TRY(json::number(object, "platformFee"));
    auto sellerRevenue = KIV_TRY(json::number(object, "sellerRevenue"));
    auto createdAt = KIV_TRY(json::string(object, "createdAt"));
    return SkillPurchase {
        .id = std::move(id),
        .skillID = std::move(skillID),
        .buyerNodeID = std::move(buyerNodeID),
        .sellerNodeID = std::move(sellerNodeID),
        .price = std::move(price),
        .platformFee = std::move(platformFee),
        .sellerRevenue = std::move(sellerRevenue),
        .createdAt = std::move(createdAt),
    };
}

// The version is kept as plain text; no form or ordering of version numbers is applied here.
Expected<SkillVersion> decodeSkillVersion(const json::Value& object)
{
    auto skillID = KIV_TRY(json::string(object, "skillID"));
    auto version = KIV_TRY(json::string(object, "version"));
    auto changelog = KIV_TRY(json::string(object, "changelog"));
    auto packageHash = KIV_TRY(json::string(object, "packageHash"));
    auto signature = KIV_TRY(json::string(object, "signature"));
    auto publishedAt = KIV_TRY(json::string(object, "publishedAt"));
    return SkillVersion {
        .skillID = std::move(skillID),
        .version = std::move(version),
        .changelog = std::move(changelog),
        .packageHash = std::move(packageHash),
        .signature = std::move(signature),
        .publishedAt = std::move(publishedAt),
    };
}

Expected<SkillRating> decodeSkillRating(const json::Value& object)
{
    auto skillID = KIV_TRY(json::string(object, "skillID"));
    auto nodeID = KIV_TRY(json::string(object, "nodeID"));
    auto rating = KIV_TRY(json::integer(object, "rating"));
    // A missing key leaves the review empty instead of failing, which matches encodeJson leaving
    // it out, so a rating without a review survives being written and read.
    auto review = KIV_TRY(json::optionalString(object, "review"));
    auto createdAt = KIV_TRY(json::string(object, "createdAt"));
    return SkillRating {
        .skillID = std::move(skillID),
        .nodeID = std::move(nodeID),
        .rating = std::move(rating),
        .review = std::move(review),
        .createdAt = std::move(createdAt),
    };
}

Expected<KnowledgeContribution> decodeKnowledgeContribution(const json::Value& object)
{
    auto id = KIV_TRY(json::string(object, "id"));
    auto skillID = KIV_TRY(json::string(object, "skillID"));
    auto text = KIV_TRY(json::string(object, "text"));
    // An unknown category fails the whole contribution. It is not replaced by a default, so a
    // category must be known to the reading node before others send it.
    auto category = KIV_TRY(categoryMember(object, "category"));
    auto confidence = KIV_TRY(json::number(object, "confidence"));
    auto contentHash = KIV_TRY(json::string(object, "contentHash"));
    auto signature = KIV_TRY(json::string(object, "signature"));
    auto authorNodeID = KIV_TRY(json::string(object, "authorNodeID"));
    auto createdAt = KIV_TRY(json::string(object, "createdAt"));
    // The counts are signed and are not limited here, so negative or extreme values can arrive;
    // netVotes is written to cope with them.
    auto upvotes = KIV_TRY(json::integer(object, "upvotes"));
    auto downvotes = KIV_TRY(json::integer(object, "downvotes"));
    auto synced = KIV_TRY(json::boolean(object, "synced"));
    return KnowledgeContribution {
        .id = std::move(id),
        .skillID = std::move(skillID),
        .text = std::move(text),
        .category = std::move(category),
        .confidence = std::move(confidence),
        .contentHash = std::move(contentHash),
        .signature = std::move(signature),
        .authorNodeID = std::move(authorNodeID),
        .createdAt = std::move(createdAt),
        .upvotes = std::move(upvotes),
        .downvotes = std::move(downvotes),
        .synced = std::move(synced),
    };
}

// The port is read as a 64-bit integer and no range is applied to it, so code that needs a 16-bit
// port must check before narrowing.
Expected<PeerNode> decodePeerNode(const json::Value& object)
{
    auto nodeID = KIV_TRY(json::string(object, "nodeID"));
    auto displayName = KIV_TRY(json::string(object, "displayName"));
    auto host = KIV_TRY(json::string(object, "host"));
    auto port = KIV_TRY(json::integer(object, "port"));
    auto lastSeen = KIV_TRY(json::string(object, "lastSeen"));
    auto skillCount = KIV_TRY(json::integer(object, "skillCount"));
    auto knowledgeCount = KIV_TRY(json::integer(object, "knowledgeCount"));
    return PeerNode {
        .nodeID = std::move(nodeID),
        .displayName = std::move(displayName),
        .host = std::move(host),
        .port = std::move(port),
        .lastSeen = std::move(lastSeen),
        .skillCount = std::move(skillCount),
        .knowledgeCount = std::move(knowledgeCount),
    };
}

// There is no default for either flag: an object holding only "shareKnowledge" is refused, so
// consent is not inferred from a missing key.
Expected<SkillSharingPrefs> decodeSkillSharingPrefs(const json::Value& object)
{
    auto skillID = KIV_TRY(json::string(object, "skillID"));
    auto shareKnowledge = KIV_TRY(json::boolean(object, "shareKnowledge"));
    auto receiveKnowledge = KIV_TRY(json::boolean(object, "receiveKnowledge"));
    return SkillSharingPrefs {
        .skillID = std::move(skillID),
        .shareKnowledge = std::move(shareKnowledge),
        .receiveKnowledge = std::move(receiveKnowledge),
    };
}

} // namespace kiv::skills
