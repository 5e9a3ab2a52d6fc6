/*
 * Holds a node's signing and key-agreement pairs as hex text, loaded through the caller's key
 * functions or generated, and derives the node id from the SHA-256 of the signing public key.
 * initialize() fills the in-memory fields through adoptSigningKeys and ensureKeyAgreementKeypair;
 * the accessors, sign and generateIdentityDocument then read them, and destroy() clears them. One
 * mutex guards this state: public members here lock it, while helpers such as nodeIDLocked,
 * signLocked and adoptSigningKeys expect it to be held, because a std::mutex must not be locked
 * twice by one thread.
 */
#include "KivMesh/MeshIdentity.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivBase/Time.h"
#include "KivCrypto/X25519.h"
#include "KivText/Text.h"

#include <utility>

namespace kiv::mesh {

namespace {

// An empty stored value counts as absent, so initialize() treats it like a missing key instead of
// trying to match it.
std::optional<std::string> nonEmpty(std::optional<std::string> value)
{
    if (value && value->empty())
        return std::nullopt;
    return value;
}

} // namespace

MeshIdentity::MeshIdentity(KeyAccess keys, AccountNames accounts, Log log, std::vector<std::string> wordlist)
    : m_keys(std::move(keys))
    , m_accounts(std::move(accounts))
    , m_log(std::move(log))
    , m_wordlist(std::move(wordlist))
{
    // Reads the member because the parameter has been moved from. A word's position is the 11-bit
    // number it stands for in a mnemonic; emplace keeps the first position if a word occurs twice.
    for (std::size_t index = 0; index < m_wordlist.size(); ++index)
        m_wordLookup.emplace(m_wordlist[index], index);
}

void MeshIdentity::log(MeshIdentityLogLevel level, const std::string& message) const
{
    // Callers hold m_mutex, so the log function must not call back into a member that locks it. An
    // unset function is skipped, since calling an empty std::function throws.
    if (m_log)
        m_log(level, message);
}

std::optional<std::string> MeshIdentity::hexToData(std::string_view hex)
{
    // hexDecode takes no separators and either case, as the mesh's keys need.
    return base::hexDecode(hex);
}

bool MeshIdentity::verify(std::string_view data, std::string_view signatureHex, std::string_view publicKeyHex)
{
    auto signature = hexToData(signatureHex);
    auto publicKey = hexToData(publicKeyHex);
    if (!signature || !publicKey || publicKey->size() != base::ed25519::kKeyBytes)
        return false;
    // The base call takes key, signature, data: the reverse of this function's own parameter
    // order.
    return base::ed25519::verify(*publicKey, *signature, data);
}

std::string MeshIdentity::sha256Hex(std::string_view data) { return base::sha256Hex(data); }

std::string MeshIdentity::humanFingerprintOf(std::string_view nodeID)
{
    // Also catches the empty fingerprint humanFingerprint() passes before initialization. Longer
    // input is cut to its first 32 digits, so a full fingerprint and its node id give the same
    // text.
    if (nodeID.size() < nodeIDLength)
        return "unknown";
    std::string human;
    for (std::size_t index = 0; index < nodeIDLength; index += 2) {
        if (index > 0)
            human += ':';
        // Two digits a step: "ab12..." becomes "AB:12:...", 16 pairs and 15 colons, 47 characters
        // in all.
        human += text::asciiUppercased(nodeID.substr(index, 2));
    }
    return human;
}

bool MeshIdentity::signingKeypairMatches(std::string_view privateHex, std::string_view publicHex)
{
    auto privateKey = hexToData(privateHex);
    if (!privateKey)
        return false;
    // The halves are stored as separate items and can get out of step, so the public half is
    // derived again and compared. Lowercasing accepts stored hex of either case.
    auto derived = base::ed25519::publicKeyOf(*privateKey);
    return derived && base::hexEncode(*derived) == text::asciiLowercased(publicHex);
}

std::optional<MeshIdentity::KeyPairHex> MeshIdentity::generateEd25519Keypair()
{
    auto pair = base::ed25519::generate();
    if (!pair)
        return std::nullopt;
    return KeyPairHex { base::hexEncode(pair->privateKey), base::hexEncode(pair->publicKey) };
}

std::optional<MeshIdentity::KeyPairHex> MeshIdentity::generateX25519Keypair()
{
    auto pair = crypto::x25519::generate();
    if (!pair)
        return std::nullopt;
    return KeyPairHex { base::hexEncode(pair->privateKey), base::hexEncode(pair->publicKey) };
}

void MeshIdentity::adoptSigningKeys(std::string privateHex, std::string publicHex)
{
    // Must come before publicHex is moved from below. The digest covers the decoded key bytes, not
    // the hex text, so the case of the digits does not change the node id.
    m_fingerprint = sha256Hex(hexToData(publicHex).value_or(""));
    m_privateKeyHex = std::move(privateHex);
    m_publicKeyHex = std::move(publicHex);
    m_initialized = true;
}

void MeshIdentity::initialize()
{
    std::lock_guard lock(m_mutex);
    if (m_initialized)
        return;
    auto storedPrivate = nonEmpty(m_keys.get(m_accounts.privateKey));
    // One half alone is not enough: a missing half, like a mismatched pair, falls through to
    // generation, which writes both items anew.
    auto storedPublic = storedPrivate ? nonEmpty(m_keys.get(m_accounts.publicKey)) : std::nullopt;
    if (storedPrivate && storedPublic) {
        if (signingKeypairMatches(*storedPrivate, *storedPublic)) {
            adoptSigningKeys(std::move(*storedPrivate), std::move(*storedPublic));
            ensureKeyAgreementKeypair();
            log(MeshIdentityLogLevel::debug, "Loaded Mesh identity: " + nodeIDLocked());
            return;
        }
        log(MeshIdentityLogLevel::error, "Mesh signing keypair MISMATCH (priv≠pub) — regenerating identity");
    }
    auto generated = generateEd25519Keypair();
    // m_initialized stays false here, so a later initialize() tries again.
    if (!generated) {
        log(MeshIdentityLogLevel::error, "Mesh disabled — Ed25519 key generation is unavailable");
        return;
    }
    // Both writes come before adoptSigningKeys moves the strings away. A failed write does not
    // stop the start: the pair is still adopted in memory, and the results decide which message is
    // logged.
    const bool privateStored = m_keys.set(generated->privateKey, m_accounts.privateKey);
    const bool publicStored = m_keys.set(generated->publicKey, m_accounts.publicKey);
    adoptSigningKeys(std::move(generated->privateKey), std::move(generated->publicKey));
    ensureKeyAgreementKeypair();
    if (privateStored && publicStored)
        log(MeshIdentityLogLevel::debug, "Generated Mesh identity: " + nodeIDLocked());
    else
        log(MeshIdentityLogLevel::error, "Mesh identity: failed to save keypair — identity will be ephemeral");
}

void MeshIdentity::ensureKeyAgreementKeypair()
{
    auto storedPrivate = nonEmpty(m_keys.get(m_accounts.keyAgreementPrivateKey));
    auto storedPublic = nonEmpty(m_keys.get(m_accounts.keyAgreementPublicKey));
    // Both halves must be present and non-empty; otherwise a new pair replaces whatever is stored.
    if (storedPrivate && storedPublic) {
        m_keyAgreementPrivateHex = std::move(storedPrivate);
        m_keyAgreementPublicHex = std::move(storedPublic);
        return;
    }
    auto generated = generateX25519Keypair();
    // Not fatal: the signing identity keeps working, and mintInvite then passes no key-agreement
    // key.
    if (!generated) {
        log(MeshIdentityLogLevel::warn, "Sealed-envelope receive disabled — X25519 keypair generation failed");
        return;
    }
    (void)m_keys.set(generated->privateKey, m_accounts.keyAgreementPrivateKey);
    (void)m_keys.set(generated->publicKey, m_accounts.keyAgreementPublicKey);
    m_keyAgreementPrivateHex = std::move(generated->privateKey);
    m_keyAgreementPublicHex = std::move(generated->publicKey);
    log(MeshIdentityLogLevel::debug, "Generated long-term X25519 keypair for sealed-envelope receive");
}

std::vector<std::string> MeshIdentity::destroy()
{
    std::lock_guard lock(m_mutex);
    // Memory is cleared before any item is removed, so the keys are forgotten even when every
    // removal fails.
    m_initialized = false;
    m_privateKeyHex.reset();
    m_publicKeyHex.reset();
    m_fingerprint.reset();
    m_keyAgreementPrivateHex.reset();
    m_keyAgreementPublicHex.reset();
    std::vector<std::string> left;
    for (const auto* account : { &m_accounts.privateKey, &m_accounts.publicKey, &m_accounts.recoveryEnrollments, &m_accounts.keyAgreementPrivateKey,
             &m_accounts.keyAgreementPublicKey }) {
        // An unset remove function counts as a failure for each account, so all five names are
        // returned. One failure does not stop the remaining removals.
        if (!m_keys.remove || !m_keys.remove(*account))
            left.push_back(*account);
    }
    log(left.empty() ? MeshIdentityLogLevel::info : MeshIdentityLogLevel::error,
        left.empty() ? "Mesh identity destroyed" : "Mesh identity destroyed in memory; some key items remain");
    return left;
}

bool MeshIdentity::isInitialized() const
{
    std::lock_guard lock(m_mutex);
    return m_initialized;
}

std::string MeshIdentity::fingerprint() const
{
    std::lock_guard lock(m_mutex);
    return m_fingerprint.value_or("");
}

std::string MeshIdentity::nodeIDLocked() const
{
    if (!m_initialized || !m_fingerprint)
        return {};
    // 32 of the fingerprint's 64 hex digits, that is the first 16 bytes of the hash.
    return m_fingerprint->substr(0, nodeIDLength);
}

std::string MeshIdentity::nodeID() const
{
    std::lock_guard lock(m_mutex);
    return nodeIDLocked();
}

std::string MeshIdentity::publicKeyHex() const
{
    std::lock_guard lock(m_mutex);
    return m_publicKeyHex.value_or("");
}

std::string MeshIdentity::keyAgreementPublicKeyHex() const
{
    std::lock_guard lock(m_mutex);
    return m_keyAgreementPublicHex.value_or("");
}

std::string MeshIdentity::humanFingerprint() const
{
    std::lock_guard lock(m_mutex);
    return humanFingerprintOf(m_fingerprint.value_or(""));
}

std::string MeshIdentity::signLocked(std::string_view data) const
{
    // The presence of a key decides here, not m_initialized. Failures return empty text, which
    // enrollRecoveryKey and signRecoveryAnnouncement test for.
    auto privateKey = m_privateKeyHex ? hexToData(*m_privateKeyHex) : std::nullopt;
    if (!privateKey) {
        log(MeshIdentityLogLevel::warn, "No private key for signing");
        return {};
    }
    auto signature = base::ed25519::sign(*privateKey, data);
    if (!signature) {
        log(MeshIdentityLogLevel::error, "Mesh signing failed: the private key is not a 32-byte Ed25519 key");
        return {};
    }
    return base::hexEncode(*signature);
}

std::string MeshIdentity::sign(std::string_view data) const
{
    std::lock_guard lock(m_mutex);
    return signLocked(data);
}

MeshNodeIdentityDocument MeshIdentity::generateIdentityDocument(std::string_view ownerLabel, const std::vector<std::string>& capabilities) const
{
    // One lock spans the whole document, so a concurrent rotation cannot put the old node id
    // beside a signature by the new key.
    std::lock_guard lock(m_mutex);
    MeshNodeIdentityDocument document;
    document.nodeID = nodeIDLocked();
    document.publicKey = m_publicKeyHex.value_or("");
    document.fingerprint = m_fingerprint.value_or("");
    document.createdAt = time::iso8601(time::Clock::now(), time::Precision::seconds);
    document.meshVersion = std::string(meshVersion);
    document.ownerLabel = std::string(ownerLabel);
    document.capabilities = capabilities;
    // Signed last, since canonicalText() reads the fields set above; changing a field it covers
    // afterwards would invalidate the signature.
    document.signature = signLocked(document.canonicalText());
    return document;
}

} // namespace kiv::mesh
