// The node identity over a real keychain folder (the 0600 file store, as
// without a Secret Service): what start-up creates, loads and repairs, and
// the hex and verification helpers it stands on.

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/MeshIdentity.h"
#include "KivMesh/MeshKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace kiv::mesh {
namespace {

// The tests also read and write the store directly, so they must use the service name under which
// MeshKeychain files its items.
constexpr std::string_view service = MeshKeychain::service;

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
const MeshIdentity::AccountNames accounts;

// Connects an identity to a keychain through three callbacks (get, set and remove) and collects
// its log lines. The callbacks capture this, so a Node must stay where it was built. The keychain
// is declared before the identity that calls it, and so outlives it.
struct Node {
    explicit Node(keychain::Keychain& store)
        : keychain(store)
        , identity(
              { [this](std::string_view account) { return keychain.get(account); },
                  [this](std::string_view value, std::string_view account) { return keychain.set(value, account); },
                  [this](std::string_view account) { return keychain.remove(account); } },
              accounts, [this](MeshIdentityLogLevel, const std::string& line) { lines.push_back(line); })
    {
    }
    bool logged(std::string_view text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    MeshKeychain keychain;
    MeshIdentity identity;
    std::vector<std::string> lines;
};

class MeshIdentityTest : public ::testing::Test {
protected:
    // Goes straight to the store, past MeshKeychain's cache, so it shows what was really written.
    // An absent item reads as an empty string.
    std::string stored(const std::string& account) { return store->get(service, account).value().value_or(""); }

    kiv::test::TempDir folder;
    std::unique_ptr<keychain::Keychain> store = keychain::Keychain::forDataDirectory(folder.path());
};

TEST_F(MeshIdentityTest, AnEmptyKeychainGetsFourItemsAndTheNodeIdComesFromThePublicKey)
{
    Node node(*store);
    // Before initialize() there is no key, so the ID is empty and the fingerprint has a
    // placeholder text.
    EXPECT_EQ(node.identity.nodeID(), "");
    EXPECT_EQ(node.identity.humanFingerprint(), "unknown");
    node.identity.initialize();
    // Each item is a 32-byte key written as 64 hex digits.
    for (const auto* account : { &accounts.privateKey, &accounts.publicKey, &accounts.keyAgreementPrivateKey, &accounts.keyAgreementPublicKey })
        EXPECT_EQ(stored(*account).size(), 64u) << *account;
    // The hash is taken over the 32 raw key bytes, not over their hex text. The node ID is the
    // first half of its 64 digits.
    const auto digest = base::sha256Hex(base::hexDecode(stored(accounts.publicKey)).value());
    EXPECT_EQ(node.identity.fingerprint(), digest);
    EXPECT_EQ(node.identity.nodeID(), digest.substr(0, 32));
    EXPECT_TRUE(node.logged("Generated Mesh identity: " + digest.substr(0, 32)));
    EXPECT_TRUE(node.logged("Generated long-term X25519 keypair for sealed-envelope receive"));

    // A second start over the same folder (a fresh cache) loads the same node.
    auto reopened = keychain::Keychain::forDataDirectory(folder.path());
    Node again(*reopened);
    again.identity.initialize();
    EXPECT_EQ(again.identity.nodeID(), node.identity.nodeID());
    EXPECT_EQ(again.identity.keyAgreementPublicKeyHex(), node.identity.keyAgreementPublicKeyHex());
    EXPECT_TRUE(again.logged("Loaded Mesh identity: " + node.identity.nodeID()));
}

TEST_F(MeshIdentityTest, AMismatchedOrHalfMissingPairIsReplacedAndAMatchingUpperCaseKeyIsKept)
{
    auto first = base::ed25519::generate().value();
    auto other = base::ed25519::generate().value();
    struct Case {
        std::string name, privateHex, publicHex;
        bool kept;
        bool mismatchLogged;
    };
    // A missing half is replaced without a mismatch note, since there is no pair to compare.
    // "abcd" decodes to two bytes, which is no private key, and counts as a mismatch. The
    // upper-case key is the same key in bytes, so the pair is kept.
    const std::vector<Case> cases = {
        { "mismatched", base::hexEncode(first.privateKey), base::hexEncode(other.publicKey), false, true },
        { "public missing", base::hexEncode(first.privateKey), "", false, false },
        { "private not a key", "abcd", base::hexEncode(first.publicKey), false, true },
        { "upper-case public", base::hexEncode(first.privateKey), upper(base::hexEncode(first.publicKey)), true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps the keys of one case out of the next.
        kiv::test::TempDir own;
        auto keys = keychain::Keychain::forDataDirectory(own.path());
        ASSERT_TRUE(keys->set(service, accounts.privateKey, c.privateHex));
        if (!c.publicHex.empty()) {
            ASSERT_TRUE(keys->set(service, accounts.publicKey, c.publicHex));
        }
        Node node(*keys);
        node.identity.initialize();
        EXPECT_EQ(node.logged("Mesh signing keypair MISMATCH (priv≠pub) — regenerating identity"), c.mismatchLogged);
        const auto nowPrivate = keys->get(service, accounts.privateKey).value().value_or("");
        const auto nowPublic = keys->get(service, accounts.publicKey).value().value_or("");
        // Even a valid private key is replaced when its public half is missing; it is not used to
        // work out that half again.
        EXPECT_EQ(nowPrivate == c.privateHex, c.kept);
        // Whatever happened, the stored halves must belong together. Decoding and encoding again
        // puts the kept upper-case key into lower case for the comparison.
        EXPECT_EQ(base::hexEncode(base::ed25519::publicKeyOf(base::hexDecode(nowPrivate).value()).value()), base::hexEncode(base::hexDecode(nowPublic).value()));
        EXPECT_EQ(node.identity.fingerprint(), base::sha256Hex(base::hexDecode(nowPublic).value()));
    }
}

TEST_F(MeshIdentityTest, TheKeychainCachesWhatItReadOrStoredButNotAbsence)
{
    MeshKeychain keychain(*store);
    // This miss must not be remembered, or the value written behind the cache on the next line
    // would not be found.
    EXPECT_FALSE(keychain.get("mesh.test"));
    ASSERT_TRUE(store->set(service, "mesh.test", "late"));
    EXPECT_EQ(keychain.get("mesh.test"), "late");
    ASSERT_TRUE(keychain.set("value", "mesh.test"));
    // Removed behind the cache, so the "value" read next can only come from memory. Removing
    // through the keychain afterwards clears that copy too.
    ASSERT_TRUE(store->remove(service, "mesh.test"));
    EXPECT_EQ(keychain.get("mesh.test"), "value");
    EXPECT_TRUE(keychain.remove("mesh.test"));
    EXPECT_FALSE(keychain.get("mesh.test"));
    // Removing an item that was never there counts as success.
    EXPECT_TRUE(keychain.remove("never.stored"));
}

TEST(MeshKeyHelpers, HexToDataAndVerifyRefuseWhatIsNotExactlyHexAndAKey)
{
    // Empty text is valid hex for no bytes, which is different from a refusal.
    EXPECT_EQ(MeshIdentity::hexToData(""), std::string());
    EXPECT_EQ(MeshIdentity::hexToData("AbCd"), std::string("\xab\xcd"));
    // An odd number of digits, a letter outside hex and a space are each refused.
    for (std::string_view bad : { "abc", "0g", "ab cd" })
        EXPECT_FALSE(MeshIdentity::hexToData(bad)) << bad;

    auto pair = base::ed25519::generate().value();
    const auto signature = base::hexEncode(base::ed25519::sign(pair.privateKey, "data").value());
    const auto key = base::hexEncode(pair.publicKey);
    EXPECT_TRUE(MeshIdentity::verify("data", signature, key));
    EXPECT_TRUE(MeshIdentity::verify("data", upper(signature), upper(key)));
    // Beside the missing or unreadable texts, the keys of 62 and 66 digits stand for 31 and 33
    // bytes; neither is cut or padded to fit.
    for (auto [signatureHex, keyHex] : std::vector<std::pair<std::string, std::string>> {
             { "", key }, { signature, key.substr(2) }, { signature, key + "00" }, { "zz", key }, { signature, "not hex" } })
        EXPECT_FALSE(MeshIdentity::verify("data", signatureHex, keyHex));
    EXPECT_EQ(MeshIdentity::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The 32 digits become 16 upper-case pairs joined by colons.
    EXPECT_EQ(MeshIdentity::humanFingerprintOf("0123456789abcdef0123456789abcdef"), "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF");
}

} // namespace
} // namespace kiv::mesh
