/*
 * Formats, stores as JSON and checks the two signed records that let a recovery key name a new key
 * for a node. Each record's canonicalBytes() gives the text its signature covers, and
 * verifyRecoveryChain() rebuilds both texts to check the chain from the node ID to the new key.
 * Parsing does not verify anything, so a record read from JSON proves nothing until that check has
 * passed.
 */
#include "KivMesh/MeshRecoveryRecords.h"

#include "KivBase/Json.h"
#include "KivMesh/MeshIdentity.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::mesh {

std::string MeshRecoveryEnrollment::canonicalBytes(std::string_view originalNodeID, std::string_view originalPublicKey,
    std::string_view recoveryPublicKey, std::string_view label, std::string_view enrolledAt)
{
    // The leading word keeps the two kinds of record apart: a signature over "enroll|..." cannot
    // pass for one over "recovery|...". Changing the order or a separator would invalidate
    // signatures already made.
    return fmt::format("enroll|{}|{}|{}|{}|{}", originalNodeID, originalPublicKey, recoveryPublicKey, label, enrolledAt);
}

nlohmann::json MeshRecoveryEnrollment::toJSON() const
{
    return { { "originalNodeID", originalNodeID }, { "originalPublicKey", originalPublicKey }, { "recoveryPublicKey", recoveryPublicKey },
        { "label", label }, { "enrolledAt", enrolledAt }, { "signature", signature } };
}

Expected<MeshRecoveryEnrollment> MeshRecoveryEnrollment::fromJSON(const nlohmann::json& value)
{
    MeshRecoveryEnrollment enrollment;
    // As with the announcement below, the first missing or mistyped field ends the parse with an
    // error.
    enrollment.originalNodeID = KIV_TRY(json::string(value, "originalNodeID"));
    enrollment.originalPublicKey = KIV_TRY(json::string(value, "originalPublicKey"));
    enrollment.recoveryPublicKey = KIV_TRY(json::string(value, "recoveryPublicKey"));
    enrollment.label = KIV_TRY(json::string(value, "label"));
    enrollment.enrolledAt = KIV_TRY(json::string(value, "enrolledAt"));
    enrollment.signature = KIV_TRY(json::string(value, "signature"));
    return enrollment;
}

std::string MeshRecoveryAnnouncement::canonicalBytes(
    std::string_view originalNodeID, std::string_view newPublicKey, std::string_view recoveryPublicKey, std::string_view announcedAt)
{
    return fmt::format("recovery|{}|{}|{}|{}", originalNodeID, newPublicKey, recoveryPublicKey, announcedAt);
}

nlohmann::json MeshRecoveryAnnouncement::toJSON() const
{
    return { { "originalNodeID", originalNodeID }, { "newPublicKey", newPublicKey }, { "recoveryPublicKey", recoveryPublicKey },
        { "announcedAt", announcedAt }, { "signature", signature } };
}

Expected<MeshRecoveryAnnouncement> MeshRecoveryAnnouncement::fromJSON(const nlohmann::json& value)
{
    MeshRecoveryAnnouncement announcement;
    announcement.originalNodeID = KIV_TRY(json::string(value, "originalNodeID"));
    announcement.newPublicKey = KIV_TRY(json::string(value, "newPublicKey"));
    announcement.recoveryPublicKey = KIV_TRY(json::string(value, "recoveryPublicKey"));
    announcement.announcedAt = KIV_TRY(json::string(value, "announcedAt"));
    announcement.signature = KIV_TRY(json::string(value, "signature"));
    return announcement;
}

bool verifyRecoveryChain(const MeshRecoveryEnrollment& enrollment, const MeshRecoveryAnnouncement& announcement)
{
    // Both records must speak of the same node, otherwise an enrollment of one could back an
    // announcement for another.
    if (enrollment.originalNodeID != announcement.originalNodeID)
        return false;
    // Hex digits may be written in either case, so "AB01" and "ab01" name the same key.
    if (text::asciiLowercased(enrollment.recoveryPublicKey) != text::asciiLowercased(announcement.recoveryPublicKey))
        return false;
    // The node ID is the start of the SHA-256 hex of the decoded key bytes, not of the hex text.
    // This ties the ID to the key, so nobody can enroll under another node's ID with a key of
    // their own; a key that is not valid hex fails here too.
    auto originalKey = MeshIdentity::hexToData(enrollment.originalPublicKey);
    if (!originalKey || enrollment.originalNodeID != MeshIdentity::sha256Hex(*originalKey).substr(0, MeshIdentity::nodeIDLength))
        return false;
    // The fields go in exactly as the record spells them, not lowercased, because the signature
    // covers that spelling.
    const auto enrolled = MeshRecoveryEnrollment::canonicalBytes(enrollment.originalNodeID, enrollment.originalPublicKey, enrollment.recoveryPublicKey,
        enrollment.label, enrollment.enrolledAt);
    if (!MeshIdentity::verify(enrolled, enrollment.signature, enrollment.originalPublicKey))
        return false;
    const auto announced = MeshRecoveryAnnouncement::canonicalBytes(
        announcement.originalNodeID, announcement.newPublicKey, announcement.recoveryPublicKey, announcement.announcedAt);
    // The key comes from the announcement itself, which counts only because it was matched above
    // with the one the node enrolled. The new key is vouched for by being part of the signed text.
    return MeshIdentity::verify(announced, announcement.signature, announcement.recoveryPublicKey);
}

} // namespace kiv::mesh
