// The identity's invites and its mnemonic backup.

#include "KivMesh/MeshIdentity.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cstdint>
#include <sstream>

namespace kiv::mesh {

namespace {

// The three sizes belong together: 2048 words is 2 to the 11th, so a word carries 11 bits, and 24
// words carry 264 bits: a 32-byte seed plus one checksum byte.
constexpr std::size_t wordlistSize = 2048;
constexpr std::size_t mnemonicWords = 24;
constexpr std::size_t seedBytes = 32;

// Counts from the most significant bit of the first byte. Bit 11, for example, is in byte 1 under
// mask 0x10, as 7 - 11 % 8 is 4.
bool bitAt(const std::string& bytes, std::size_t bit) { return (static_cast<std::uint8_t>(bytes[bit / 8]) >> (7 - bit % 8)) & 1; }

std::optional<std::string> encodeMnemonic(const std::string& seed, const std::vector<std::string>& wordlist)
{
    // These sizes keep the loops in range: 33 bytes supply exactly 264 bits, and an 11-bit index
    // reaches at most 2047.
    if (seed.size() != seedBytes || wordlist.size() != wordlistSize)
        return std::nullopt;
    // The first byte of the seed's SHA-256 is appended as the checksum decodeMnemonic compares.
    const auto bits = seed + static_cast<char>(base::sha256(seed)[0]);
    std::vector<std::string> words;
    for (std::size_t word = 0; word < mnemonicWords; ++word) {
        std::size_t index = 0;
        // Gathers 11 bits, high bit first. A seed starting 0x00 0x60 gives 00000000011 for the
        // first word, which is index 3.
        for (std::size_t bit = 0; bit < 11; ++bit)
            index = index << 1 | bitAt(bits, word * 11 + bit);
        words.push_back(wordlist[index]);
    }
    return fmt::format("{}", fmt::join(words, " "));
}

std::optional<std::string> decodeMnemonic(std::string_view mnemonic, const std::unordered_map<std::string, std::size_t>& lookup)
{
    // Lowercasing and splitting on whitespace make letter case, extra spaces and line breaks in
    // typed words harmless.
    std::istringstream words(text::lowercased(mnemonic));
    std::string bits(seedBytes + 1, '\0');
    std::size_t count = 0;
    for (std::string word; words >> word; ++count) {
        auto found = lookup.find(word);
        // The count is tested before any bit is set, since a 25th word would write past the 33
        // bytes.
        if (count >= mnemonicWords || found == lookup.end())
            return std::nullopt;
        // The inverse of the encoder's loop. Index 1024 as the second word sets only its top bit:
        // at is 11, so byte 1 gains 0x10.
        for (std::size_t bit = 0; bit < 11; ++bit) {
            if ((found->second >> (10 - bit)) & 1) {
                const auto at = count * 11 + bit;
                bits[at / 8] = static_cast<char>(static_cast<std::uint8_t>(bits[at / 8]) | (1u << (7 - at % 8)));
            }
        }
    }
    if (count != mnemonicWords)
        return std::nullopt;
    auto seed = bits.substr(0, seedBytes);
    // Catches most mistyped or reordered words that are in the list, though with eight bits about
    // one random error in 256 still matches.
    if (static_cast<std::uint8_t>(bits[seedBytes]) != base::sha256(seed)[0])
        return std::nullopt;
    return seed;
}

} // namespace

InviteExpected<InviteCode> MeshIdentity::mintInvite(std::string_view label, std::vector<std::string> relayEndpoints, double expiresInSeconds,
    double nowEpochSeconds) const
{
    std::lock_guard lock(m_mutex);
    if (!m_initialized || !m_privateKeyHex || !m_publicKeyHex)
        return std::unexpected(InviteCodeError::signFailed);
    // A view into the member, valid for the call below because the lock is held throughout. It
    // stays empty when no key-agreement pair could be made.
    std::optional<std::string_view> keyAgreement;
    if (m_keyAgreementPublicHex)
        keyAgreement = *m_keyAgreementPublicHex;
    return InviteCodec::mint(nodeIDLocked(), *m_publicKeyHex, *m_privateKeyHex, keyAgreement, label, std::move(relayEndpoints), expiresInSeconds,
        nowEpochSeconds);
}

std::optional<std::string> MeshIdentity::exportMnemonic() const
{
    std::lock_guard lock(m_mutex);
    if (!m_initialized || !m_privateKeyHex)
        return std::nullopt;
    auto seed = hexToData(*m_privateKeyHex);
    if (!seed || seed->size() != seedBytes)
        return std::nullopt;
    if (m_wordlist.size() != wordlistSize) {
        log(MeshIdentityLogLevel::warn, fmt::format("Mesh mnemonic export — wordlist not configured (got {} words)", m_wordlist.size()));
        return std::nullopt;
    }
    return encodeMnemonic(*seed, m_wordlist);
}

bool MeshIdentity::restoreFromMnemonic(std::string_view mnemonic)
{
    std::lock_guard lock(m_mutex);
    // Initialization is not required, so a restore can be a node's first source of keys. The list
    // size is checked first because a word's value is its position in the full list.
    if (m_wordlist.size() != wordlistSize) {
        log(MeshIdentityLogLevel::warn, "Mesh mnemonic restore — wordlist not configured");
        return false;
    }
    auto seed = decodeMnemonic(mnemonic, m_wordLookup);
    if (!seed) {
        log(MeshIdentityLogLevel::warn, "Mesh mnemonic restore — invalid mnemonic (length, wordlist, or checksum)");
        return false;
    }
    // The words carry only the private seed, so the public half is derived from it.
    auto publicKey = base::ed25519::publicKeyOf(*seed);
    if (!publicKey) {
        log(MeshIdentityLogLevel::error, "Mesh mnemonic restore — crypto unavailable");
        return false;
    }
    auto privateHex = base::hexEncode(*seed);
    auto publicHex = base::hexEncode(*publicKey);
    // Storing comes before adopting, so a failure leaves the keys in memory untouched. The pair is
    // built from copies, which keeps both strings usable for the move below.
    if (!storeSigningKeys({ privateHex, publicHex })) {
        log(MeshIdentityLogLevel::error, "Mesh mnemonic restore — persistence failed, keeping the current identity");
        return false;
    }
    adoptSigningKeys(std::move(privateHex), std::move(publicHex));
    m_initialized = true;
    log(MeshIdentityLogLevel::info, "Mesh identity restored from mnemonic (nodeID=" + nodeIDLocked() + ")");
    return true;
}

std::vector<std::string> MeshIdentity::readBIP39Wordlist(const std::string& path)
{
    auto contents = base::readRegularFile(path);
    if (!contents)
        return {};
    std::vector<std::string> words;
    std::istringstream lines(*contents);
    for (std::string line; std::getline(lines, line);) {
        auto word = text::trimmedWhitespace(line);
        // Blank lines are skipped so that they neither count toward the 2048 nor shift the
        // position of later words.
        if (!word.empty())
            words.push_back(std::move(word));
    }
    if (words.size() != wordlistSize)
        return {};
    return words;
}

} // namespace kiv::mesh
