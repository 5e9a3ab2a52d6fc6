// The identity's key rotation and its recovery enrolments and announcements.

#include "KivMesh/MeshIdentity.h"

#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::mesh {

namespace {

// Shortens a key for log messages; substr stops at the end, so a shorter key comes back whole.
std::string prefix16(std::string_view key) { return std::string(key.substr(0, 16)); }

// hexToData accepts empty text as empty bytes, so emptiness has to be ruled out separately.
bool isNonEmptyHex(std::string_view text) { return !text.empty() && MeshIdentity::hexToData(text).has_value(); }

std::string nowISO8601() { return time::iso8601(time::Clock::now(), time::Precision::seconds); }

} // namespace

bool MeshIdentity::storeSigningKeys(const KeyPairHex& keys)
{
    // A stored private half without its public half would read as a
    // mismatched pair at the next start and be replaced by a new identity,
    // so a failed second write puts the old private half back.
    if (!m_keys.set(keys.privateKey, m_accounts.privateKey))
        return false;
    if (m_keys.set(keys.publicKey, m_accounts.publicKey))
        return true;
    // Relies on being called before adoptSigningKeys, while m_privateKeyHex is still the old key.
    // With no key in memory, as in a restore before initialization, there is nothing to put back.
    if (m_privateKeyHex)
        m_keys.set(*m_privateKeyHex, m_accounts.privateKey);
    return false;
}

std::optional<MeshKeyRotation> MeshIdentity::rotateKeys(
    const std::function<std::string(const std::string& oldPublicKey, const std::string& newPublicKey)>& buildPayload)
{
    std::lock_guard lock(m_mutex);
    // The private key must also decode, since the old key has to sign the rotation; this is
    // settled before a new pair is generated.
    if (!m_initialized || !m_publicKeyHex || !m_privateKeyHex || !hexToData(*m_privateKeyHex)) {
        log(MeshIdentityLogLevel::warn, "Cannot rotate keys — identity not initialized");
        return std::nullopt;
    }
    auto generated = generateEd25519Keypair();
    if (!generated) {
        log(MeshIdentityLogLevel::error, "Mesh key rotation failed — Ed25519 key generation is unavailable");
        return std::nullopt;
    }
    // A copy, because adoptSigningKeys overwrites the member while the old key is still needed for
    // the log line.
    const auto oldPublic = *m_publicKeyHex;
    // Signed before the new pair is adopted, because signLocked uses whatever key is in
    // m_privateKeyHex. buildPayload runs with m_mutex held, so it must not call members that lock
    // it; without one, empty text is signed.
    MeshKeyRotation rotation { oldPublic, generated->publicKey, signLocked(buildPayload ? buildPayload(oldPublic, generated->publicKey) : std::string()) };
    // Returning here drops the new pair and the signed rotation together, so no caller receives a
    // statement about keys that were not adopted.
    if (!storeSigningKeys(*generated)) {
        log(MeshIdentityLogLevel::error, "Mesh key rotation failed — the new keys could not be stored, keeping the current identity");
        return std::nullopt;
    }
    adoptSigningKeys(std::move(generated->privateKey), std::move(generated->publicKey));
    // nodeIDLocked() already gives the new id here. The new key is read from rotation because
    // generated has been moved from.
    log(MeshIdentityLogLevel::info,
        "Mesh identity rotated: " + nodeIDLocked() + " (old: " + prefix16(oldPublic) + "..., new: " + prefix16(rotation.newPublicKey) + "...)");
    return rotation;
}

std::vector<MeshRecoveryEnrollment> MeshIdentity::readRecoveryEnrollments() const
{
    // The item is hex text around a JSON array, undone in two steps below. A node that has
    // enrolled nothing has no item, which reads as an empty list.
    auto stored = m_keys.get(m_accounts.recoveryEnrollments);
    if (!stored || stored->empty())
        return {};
    auto bytes = hexToData(*stored);
    if (!bytes)
        return {};
    auto value = json::parse(*bytes);
    if (!value || !value->is_array())
        return {};
    std::vector<MeshRecoveryEnrollment> enrollments;
    for (const auto& item : *value) {
        // The list is read whole or not at all: one entry that does not parse gives an empty
        // result, not a partial one.
        auto enrollment = MeshRecoveryEnrollment::fromJSON(item);
        if (!enrollment)
            return {};
        enrollments.push_back(std::move(*enrollment));
    }
    return enrollments;
}

// Replaces the entire stored list. Callers therefore read, change and write it under one hold of
// m_mutex, so that two concurrent changes cannot overwrite each other.
void MeshIdentity::writeRecoveryEnrollments(const std::vector<MeshRecoveryEnrollment>& enrollments) const
{
    auto list = nlohmann::json::array();
    for (const auto& enrollment : enrollments)
        list.push_back(enrollment.toJSON());
    auto text = json::checkedDump(list);
    if (text)
        m_keys.set(base::hexEncode(*text), m_accounts.recoveryEnrollments);
}

std::optional<MeshRecoveryEnrollment> MeshIdentity::enrollRecoveryKey(std::string_view publicKeyHex, std::string_view label)
{
    std::lock_guard lock(m_mutex);
    if (!m_initialized || !m_publicKeyHex) {
        log(MeshIdentityLogLevel::warn, "Cannot enroll recovery key — identity not initialized");
        return std::nullopt;
    }
    if (!isNonEmptyHex(publicKeyHex)) {
        log(MeshIdentityLogLevel::warn, "Mesh recovery enrollment rejected — malformed recovery key");
        return std::nullopt;
    }
    // Hex of either case names the same key, so comparisons use this lower-case form, while the
    // enrollment keeps the caller's spelling.
    const auto recoveryKey = text::asciiLowercased(publicKeyHex);
    // A recovery key equal to the identity key would be lost or exposed along with it, and so
    // could not help a successor.
    if (recoveryKey == text::asciiLowercased(*m_publicKeyHex)) {
        log(MeshIdentityLogLevel::warn, "Mesh recovery enrollment rejected — recovery key equals identity key");
        return std::nullopt;
    }
    MeshRecoveryEnrollment enrollment { nodeIDLocked(), *m_publicKeyHex, std::string(publicKeyHex), std::string(label), nowISO8601(), {} };
    // The signature field is still empty and is not among the signed values. The signed fields are
    // taken from the enrollment itself, so the signature covers exactly the key spelling, label
    // and time that are stored.
    enrollment.signature = signLocked(MeshRecoveryEnrollment::canonicalBytes(
        enrollment.originalNodeID, enrollment.originalPublicKey, enrollment.recoveryPublicKey, enrollment.label, enrollment.enrolledAt));
    // Leaves before the stored list is touched, so an unsigned enrollment is not saved.
    if (enrollment.signature.empty()) {
        log(MeshIdentityLogLevel::error, "Mesh recovery enrollment failed — signing produced empty signature");
        return std::nullopt;
    }
    auto enrollments = readRecoveryEnrollments();
    // Enrolling "AB12" after "ab12" drops the old entry and appends the new one, leaving one
    // enrollment for the key with the latest label and time.
    std::erase_if(enrollments, [&](const auto& held) { return text::asciiLowercased(held.recoveryPublicKey) == recoveryKey; });
    enrollments.push_back(enrollment);
    writeRecoveryEnrollments(enrollments);
    log(MeshIdentityLogLevel::info, "Mesh recovery key enrolled (label=" + enrollment.label + ", key=" + prefix16(enrollment.recoveryPublicKey) + "...)");
    return enrollment;
}

std::vector<MeshRecoveryEnrollment> MeshIdentity::listRecoveryEnrollments() const
{
    std::lock_guard lock(m_mutex);
    return readRecoveryEnrollments();
}

bool MeshIdentity::removeRecoveryEnrollment(std::string_view recoveryPublicKeyHex)
{
    std::lock_guard lock(m_mutex);
    const auto key = text::asciiLowercased(recoveryPublicKeyHex);
    auto enrollments = readRecoveryEnrollments();
    // With no match the function returns before writing, so the stored item is left as it was.
    if (std::erase_if(enrollments, [&](const auto& held) { return text::asciiLowercased(held.recoveryPublicKey) == key; }) == 0)
        return false;
    writeRecoveryEnrollments(enrollments);
    log(MeshIdentityLogLevel::info, "Mesh recovery enrollment removed (key=" + prefix16(recoveryPublicKeyHex) + "...)");
    return true;
}

std::optional<MeshRecoveryAnnouncement> MeshIdentity::signRecoveryAnnouncement(std::string_view originalNodeID, std::string_view newPublicKey) const
{
    std::lock_guard lock(m_mutex);
    if (!m_initialized || !m_publicKeyHex) {
        log(MeshIdentityLogLevel::warn, "Cannot sign recovery announcement — recovery identity not initialized");
        return std::nullopt;
    }
    if (!isNonEmptyHex(newPublicKey)) {
        log(MeshIdentityLogLevel::warn, "Mesh recovery announcement rejected — malformed new key");
        return std::nullopt;
    }
    // Here this node is the recovery side: its own public key goes in as recoveryPublicKey, while
    // the other two keys and ids describe the node being succeeded. The time is taken once and
    // kept, so the signed text and the announcement agree.
    MeshRecoveryAnnouncement announcement { std::string(originalNodeID), std::string(newPublicKey), *m_publicKeyHex, nowISO8601(), {} };
    announcement.signature = signLocked(MeshRecoveryAnnouncement::canonicalBytes(
        announcement.originalNodeID, announcement.newPublicKey, announcement.recoveryPublicKey, announcement.announcedAt));
    // signLocked has already logged the cause, so nothing more is logged here.
    if (announcement.signature.empty())
        return std::nullopt;
    return announcement;
}

} // namespace kiv::mesh
