// The identity's 24-word backup, with Debian's BIP-39 English list.

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivMesh/MeshIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kiv::mesh {
namespace {

const std::string wordlistPath = "/usr/lib/python3/dist-packages/mnemonic/wordlist/english.txt";

// An identity whose key store is a map in memory, reached through three callbacks for reading,
// writing and deleting. They and the log callback capture this, so the object must not be moved.
// The identity is declared last, so the map, the flag and the log exist before its constructor
// could use them.
struct BackedIdentity {
    explicit BackedIdentity(std::vector<std::string> words = MeshIdentity::readBIP39Wordlist(wordlistPath))
        : identity(
              { [this](std::string_view account) -> std::optional<std::string> {
                   auto found = items.find(std::string(account));
                   return found == items.end() ? std::nullopt : std::optional(found->second);
               },
                  [this](std::string_view value, std::string_view account) {
                      // Looked up at each write, so a test can let initialize() store its keys and
                      // make later writes fail.
                      if (failWrites)
                          return false;
                      items[std::string(account)] = value;
                      return true;
                  },
                  [this](std::string_view account) { return items.erase(std::string(account)) > 0; } },
              {}, [this](MeshIdentityLogLevel, const std::string& line) { lines.push_back(line); }, std::move(words))
    {
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::map<std::string, std::string> items;
    bool failWrites { false };
    std::vector<std::string> lines;
    MeshIdentity identity;
};

TEST(MeshMnemonic, TheWordsRestoreTheSameNodeElsewhere)
{
    // 2048 words are 11 bits each, so 24 words carry 264 bits: the 256 of the key and 8 of
    // checksum.
    ASSERT_EQ(MeshIdentity::readBIP39Wordlist(wordlistPath).size(), 2048u) << "python3-mnemonic provides the list";
    BackedIdentity first;
    first.identity.initialize();
    auto words = first.identity.exportMnemonic();
    ASSERT_TRUE(words);
    BackedIdentity second;
    second.identity.initialize();
    // Kept from before the restore. The words carry only the signing key, from which the node ID
    // follows, so the key agreement key must come through unchanged.
    const auto keyAgreement = second.identity.keyAgreementPublicKeyHex();
    // The same words in upper case, separated by newlines and padded with spaces, still have to be
    // accepted. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    std::string shouted = *words;
    for (auto& c : shouted)
        c = c == ' ' ? '\n' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(second.identity.restoreFromMnemonic("  " + shouted + "  "));
    EXPECT_EQ(second.identity.nodeID(), first.identity.nodeID());
    EXPECT_EQ(second.identity.keyAgreementPublicKeyHex(), keyAgreement);
    EXPECT_TRUE(second.logged("Mesh identity restored from mnemonic (nodeID=" + first.identity.nodeID() + ")"));
}

TEST(MeshMnemonic, BadWordsLeaveTheIdentityAsItWas)
{
    BackedIdentity first;
    first.identity.initialize();
    auto words = first.identity.exportMnemonic().value();
    auto lastSpace = words.rfind(' ');
    const std::string last = words.substr(lastSpace + 1);
    const std::string twentyThree = words.substr(0, lastSpace);
    // The last word holds the key's last 3 bits and the 8-bit checksum. The
    // word beside it in the list differs only in the checksum's lowest bit,
    // so it is wrong for certain (any other word passes once in 256 keys).
    const auto wordlist = MeshIdentity::readBIP39Wordlist(wordlistPath);
    const auto at = std::find(wordlist.begin(), wordlist.end(), last);
    ASSERT_NE(at, wordlist.end()) << last;
    // Flipping the lowest bit of the index picks the neighbour in the pair, 4 for 5 or 5 for 4. It
    // cannot leave the list, whose length is even.
    const std::string badChecksum = twentyThree + " " + wordlist[static_cast<std::size_t>(at - wordlist.begin()) ^ 1u];
    BackedIdentity second;
    second.identity.initialize();
    const auto nodeID = second.identity.nodeID();
    // One case for each way to be wrong: a word too few, a false checksum, no words at all, and
    // the right count with a word outside the list.
    for (const auto& bad : { twentyThree, badChecksum, std::string(), twentyThree + " notaword" }) {
        EXPECT_FALSE(second.identity.restoreFromMnemonic(bad)) << bad;
        EXPECT_TRUE(second.logged("Mesh mnemonic restore — invalid mnemonic (length, wordlist, or checksum)"));
        EXPECT_EQ(second.identity.nodeID(), nodeID);
    }
    // Set after initialize(), so the identity already has stored keys. The words are valid this
    // time, and only the store refuses, so the node ID may change only once the new keys are
    // written.
    second.failWrites = true;
    EXPECT_FALSE(second.identity.restoreFromMnemonic(words));
    EXPECT_EQ(second.identity.nodeID(), nodeID) << "the old keys stay when the new ones cannot be stored";
}

TEST(MeshMnemonic, WithoutAWordListBackupIsNotConfigured)
{
    // The explicit empty list replaces the default one. The identity still initializes, so only
    // export and restore are affected.
    BackedIdentity bare(std::vector<std::string> {});
    bare.identity.initialize();
    EXPECT_FALSE(bare.identity.exportMnemonic());
    EXPECT_TRUE(bare.logged("Mesh mnemonic export — wordlist not configured (got 0 words)"));
    EXPECT_FALSE(bare.identity.restoreFromMnemonic("abandon"));
    EXPECT_TRUE(bare.logged("Mesh mnemonic restore — wordlist not configured"));
}

TEST(MeshMnemonic, TheBIP39VectorsForTwoHundredFiftySixBits)
{
    // Each seed is 64 hex digits, or 32 bytes. For all zeros the first 23 words are index 0,
    // "abandon". The last joins three zero bits to the checksum byte 0x66, which gives index 102,
    // "art".
    const std::pair<std::string, std::string> vectors[] = {
        { std::string(64, '0'),
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
            "abandon abandon abandon abandon abandon abandon abandon art" },
        { "7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
            "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave "
            "sausage worth title" },
        { "8080808080808080808080808080808080808080808080808080808080808080",
            "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid letter advice cage "
            "absurd amount doctor acoustic bless" },
        { std::string(64, 'f'), "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote" },
    };
    for (const auto& [seedHex, words] : vectors) {
        BackedIdentity holder;
        auto seed = base::hexDecode(seedHex).value();
        // Stored before initialize(), so the identity loads this key instead of making one. The
        // public half is derived from the seed because the two have to belong together.
        holder.items["mesh.ed25519.private"] = seedHex;
        holder.items["mesh.ed25519.public"] = base::hexEncode(base::ed25519::publicKeyOf(seed).value());
        holder.identity.initialize();
        EXPECT_EQ(holder.identity.exportMnemonic(), words) << seedHex;
        // The way back: an identity that began with keys of its own must end up with the node ID
        // of the seed behind the words.
        BackedIdentity restored;
        restored.identity.initialize();
        ASSERT_TRUE(restored.identity.restoreFromMnemonic(words));
        EXPECT_EQ(restored.identity.nodeID(), holder.identity.nodeID());
    }
}

} // namespace
} // namespace kiv::mesh
