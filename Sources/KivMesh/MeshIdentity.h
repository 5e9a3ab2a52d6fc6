#pragma once

#include "KivMesh/MeshNodeIdentityDocument.h"
#include "KivMesh/MeshRecoveryRecords.h"
#include "KivMesh/Relay/SealedEnvelope.h"
#include "KivMesh/Trust/InviteCodec.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::mesh {

enum class MeshIdentityLogLevel {
    debug,
    info,
    warn,
    error,
};

// This node's long-term identity: the Ed25519 signing pair the node id comes
// from, and the X25519 pair others seal envelopes to. One call at a time.
class MeshIdentity {
public:
    struct KeyAccess {
        std::function<std::optional<std::string>(std::string_view account)> get;
        std::function<bool(std::string_view value, std::string_view account)> set;
        std::function<bool(std::string_view account)> remove;
    };
    struct AccountNames {
        std::string privateKey { "mesh.ed25519.private" };
        std::string publicKey { "mesh.ed25519.public" };
        std::string recoveryEnrollments { "mesh.ed25519.recovery.enrollments" };
        std::string keyAgreementPrivateKey { "mesh.x25519.lt.private" };
        std::string keyAgreementPublicKey { "mesh.x25519.lt.public" };
    };
    using Log = std::function<void(MeshIdentityLogLevel, const std::string&)>;

    static constexpr std::string_view meshVersion = "1";
    static constexpr std::size_t nodeIDLength = 32;

    // `wordlist`: the 2048 BIP-39 words the mnemonic backup speaks; the
    // running node passes none, so backup says it is not configured.
    MeshIdentity(KeyAccess keys, AccountNames accounts, Log log, std::vector<std::string> wordlist = {});

    // Loads the signing pair, or makes and stores a new one when it is
    // missing or its halves do not belong together; then the key-agreement
    // pair. Later calls do nothing.
    void initialize();

    // Removes the key items and forgets the keys held in memory, so the next
    // initialize() makes a new identity. Answers the accounts whose items
    // could not be removed.
    std::vector<std::string> destroy();

    bool isInitialized() const;
    std::string fingerprint() const;
    // The first 32 digits of the fingerprint; empty before initialize().
    std::string nodeID() const;
    std::string publicKeyHex() const;
    std::string keyAgreementPublicKeyHex() const;
    // The node id as 16 upper-case pairs joined by ":", or "unknown".
    std::string humanFingerprint() const;

    // The 128-digit signature, or empty text (logged) without a usable key.
    std::string sign(std::string_view data) const;

    // A payload sealed to a peer's key-agreement key and signed as this
    // node; nothing before initialize() or for an unusable recipient key.
    std::optional<SealedEnvelope> sealEnvelope(std::string_view payload, std::string_view recipientNodeID,
        std::string_view recipientKeyAgreementPublicKeyHex) const;
    // Nothing when the envelope is not for this node or does not open.
    std::optional<SealedEnvelopeOpened> openSealedEnvelope(const SealedEnvelope& envelope) const;

    // A fresh document, signed over its canonical text, dated now.
    MeshNodeIdentityDocument generateIdentityDocument(std::string_view ownerLabel, const std::vector<std::string>& capabilities) const;

    // An invite naming this node, signed with its key; nothing before
    // initialize().
    InviteExpected<InviteCode> mintInvite(std::string_view label, std::vector<std::string> relayEndpoints, double expiresInSeconds,
        double nowEpochSeconds = InviteCodec::nowEpochSeconds()) const;

    // Replaces the signing pair by a new one (the node id changes with it),
    // signing what `buildPayload` makes of the old and new public keys with
    // the old key. Nothing before initialize() or when the new pair cannot
    // be stored; the old pair then stays.
    std::optional<MeshKeyRotation> rotateKeys(const std::function<std::string(const std::string& oldPublicKey, const std::string& newPublicKey)>& buildPayload);
    // Names a recovery key that may later vouch for a successor of this
    // node; enrolling a key again replaces its enrollment.
    std::optional<MeshRecoveryEnrollment> enrollRecoveryKey(std::string_view publicKeyHex, std::string_view label);
    std::vector<MeshRecoveryEnrollment> listRecoveryEnrollments() const;
    bool removeRecoveryEnrollment(std::string_view recoveryPublicKeyHex);
    // Run by the identity holding the recovery key: `newPublicKey`
    // succeeds the node `originalNodeID`.
    std::optional<MeshRecoveryAnnouncement> signRecoveryAnnouncement(std::string_view originalNodeID, std::string_view newPublicKey) const;

    // The signing key as 24 words; nothing without a key or a word list.
    std::optional<std::string> exportMnemonic() const;
    // Adopts the key the words spell once it is stored; the current identity
    // stays when the words are not valid or storing fails.
    bool restoreFromMnemonic(std::string_view mnemonic);
    // The words of a BIP-39 list file, one a line; empty unless exactly 2048.
    static std::vector<std::string> readBIP39Wordlist(const std::string& path);

    // Hex digit pairs of either case to bytes; empty text is empty bytes; an
    // odd length or any other character is nothing.
    static std::optional<std::string> hexToData(std::string_view hex);
    // True only for a valid Ed25519 signature (hex) of `data` under the
    // 32-byte public key (hex).
    static bool verify(std::string_view data, std::string_view signatureHex, std::string_view publicKeyHex);
    static std::string sha256Hex(std::string_view data);
    static std::string humanFingerprintOf(std::string_view nodeID);

private:
    struct KeyPairHex {
        std::string privateKey;
        std::string publicKey;
    };
    static bool signingKeypairMatches(std::string_view privateHex, std::string_view publicHex);
    static std::optional<KeyPairHex> generateEd25519Keypair();
    static std::optional<KeyPairHex> generateX25519Keypair();
    void adoptSigningKeys(std::string privateHex, std::string publicHex);
    void ensureKeyAgreementKeypair();
    bool storeSigningKeys(const KeyPairHex& keys);
    std::vector<MeshRecoveryEnrollment> readRecoveryEnrollments() const;
    void writeRecoveryEnrollments(const std::vector<MeshRecoveryEnrollment>& enrollments) const;
    std::string signLocked(std::string_view data) const;
    std::string nodeIDLocked() const;
    void log(MeshIdentityLogLevel level, const std::string& message) const;

    const KeyAccess m_keys;
    const AccountNames m_accounts;
    const Log m_log;
    const std::vector<std::string> m_wordlist;
    std::unordered_map<std::string, std::size_t> m_wordLookup;

    mutable std::mutex m_mutex;
    bool m_initialized { false };
    std::optional<std::string> m_privateKeyHex;
    std::optional<std::string> m_publicKeyHex;
    std::optional<std::string> m_fingerprint;
    std::optional<std::string> m_keyAgreementPrivateHex;
    std::optional<std::string> m_keyAgreementPublicHex;
};

} // namespace kiv::mesh
