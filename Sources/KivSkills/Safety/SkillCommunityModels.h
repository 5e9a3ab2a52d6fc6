#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Plain records of skill sharing between installations: who a node is, what
// it publishes, sells, rates and contributes, which peers it knows and what
// it agrees to share. Each is written as one JSON object keyed by its field
// names; every key is required when reading, except a rating's review.
namespace kiv::skills {

struct NodeIdentity {
    std::string nodeID;
    std::string displayName;
    std::string publicKey;
    std::string createdAt;

    bool operator==(const NodeIdentity&) const = default;
};

struct PublishedSkill {
    std::string id;
    std::string name;
    std::string description;
    std::string version;
    std::string author;
    std::string authorNodeID;
    std::string icon;
    std::vector<std::string> tags;
    std::string packageHash;
    std::string signature;
    std::string publishedAt;
    double rating;
    std::int64_t ratingCount;
    std::int64_t downloadCount;
    std::int64_t contributors;
    std::int64_t knowledgeCount;
    bool isPremium;
    double price;

    bool operator==(const PublishedSkill&) const = default;
};

struct SkillPurchase {
    static constexpr double platformFeeRate = 0.15;

    std::string id;
    std::string skillID;
    std::string buyerNodeID;
    std::string sellerNodeID;
    double price;
    double platformFee;
    double sellerRevenue;
    std::string createdAt;

    // A new sale with a random id, stamped now; the fee and the seller's
    // share are rounded to cents, the share taken from the rounded fee so
    // the two add up to a whole-cent price.
    static SkillPurchase create(std::string skillID, std::string buyerNodeID, std::string sellerNodeID, double price);

    bool operator==(const SkillPurchase&) const = default;
};

struct SkillVersion {
    std::string skillID;
    std::string version;
    std::string changelog;
    std::string packageHash;
    std::string signature;
    std::string publishedAt;

    bool operator==(const SkillVersion&) const = default;
};

struct SkillRating {
    std::string skillID;
    std::string nodeID;
    std::int64_t rating;
    std::optional<std::string> review;
    std::string createdAt;

    bool operator==(const SkillRating&) const = default;
};

enum class KnowledgeCategory { technique, gotcha, reference, correction, tip };

inline constexpr std::array<KnowledgeCategory, 5> kAllKnowledgeCategories {
    KnowledgeCategory::technique,
    KnowledgeCategory::gotcha,
    KnowledgeCategory::reference,
    KnowledgeCategory::correction,
    KnowledgeCategory::tip,
};

std::string_view rawValue(KnowledgeCategory category);
std::string_view label(KnowledgeCategory category);
std::optional<KnowledgeCategory> knowledgeCategoryFrom(std::string_view text);

struct KnowledgeContribution {
    std::string id;
    std::string skillID;
    std::string text;
    KnowledgeCategory category;
    double confidence;
    std::string contentHash;
    std::string signature;
    std::string authorNodeID;
    std::string createdAt;
    std::int64_t upvotes;
    std::int64_t downvotes;
    bool synced;

    // Up minus down, held at the 64-bit limits for counts read from peers.
    std::int64_t netVotes() const;

    bool operator==(const KnowledgeContribution&) const = default;
};

struct PeerNode {
    std::string nodeID;
    std::string displayName;
    std::string host;
    std::int64_t port;
    std::string lastSeen;
    std::int64_t skillCount;
    std::int64_t knowledgeCount;

    bool operator==(const PeerNode&) const = default;
};

struct SkillSharingPrefs {
    std::string skillID;
    bool shareKnowledge;
    bool receiveKnowledge;

    bool operator==(const SkillSharingPrefs&) const = default;
};

json::Value encodeJson(const NodeIdentity& record);
json::Value encodeJson(const PublishedSkill& record);
json::Value encodeJson(const SkillPurchase& record);
json::Value encodeJson(const SkillVersion& record);
json::Value encodeJson(const SkillRating& record);
json::Value encodeJson(const KnowledgeContribution& record);
json::Value encodeJson(const PeerNode& record);
json::Value encodeJson(const SkillSharingPrefs& record);

// Each fails naming the first missing or mistyped key.
Expected<NodeIdentity> decodeNodeIdentity(const json::Value& object);
Expected<PublishedSkill> decodePublishedSkill(const json::Value& object);
Expected<SkillPurchase> decodeSkillPurchase(const json::Value& object);
Expected<SkillVersion> decodeSkillVersion(const json::Value& object);
Expected<SkillRating> decodeSkillRating(const json::Value& object);
Expected<KnowledgeContribution> decodeKnowledgeContribution(const json::Value& object);
Expected<PeerNode> decodePeerNode(const json::Value& object);
Expected<SkillSharingPrefs> decodeSkillSharingPrefs(const json::Value& object);

} // namespace kiv::skills
