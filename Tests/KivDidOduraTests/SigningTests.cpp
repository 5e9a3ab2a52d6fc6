// The publishing identity in a real file keychain, the canonical bytes a
// manifest signature covers, and signing and verifying manifests.

#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Signing/CanonicalJson.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace kiv::didodura {
namespace {

bool isLowerHex(const std::string& text, std::size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(CanonicalJsonTest, WritesTheGoldenBytes)
{
    const std::pair<const char*, std::string_view> cases[] = {
        { R"({"b":"a/b","a":1})", R"({"a":1,"b":"a\/b"})" },
        { R"({ "z": {"y": [3, 1, 2], "x": null}, "B": true, "a": false })", R"({"B":true,"a":false,"z":{"x":null,"y":[3,1,2]}})" },
        { R"({"q":"say \"hi\" \\ now","u":"caf\u00e9 \u2014 ✓"})", "{\"q\":\"say \\\"hi\\\" \\\\ now\",\"u\":\"café — ✓\"}" },
        { R"({"c":"\u0001\b\f\n\r\t\u001f\u007f"})", "{\"c\":\"\\u0001\\b\\f\\n\\r\\t\\u001f\x7f\"}" },
        { R"({"n":-42,"big":18446744073709551615,"f":1.5,"e":[]})", R"({"big":18446744073709551615,"e":[],"f":1.5,"n":-42})" },
    };
    for (const auto& [input, golden] : cases) {
        auto value = nlohmann::json::parse(input);
        auto bytes = canonicalJsonBytes(value);
        ASSERT_TRUE(bytes) << input;
        EXPECT_EQ(*bytes, golden) << input;
    }
    EXPECT_FALSE(canonicalJsonBytes(nlohmann::json { { "bad", std::string("\xff\xfe") } }));
}

class SigningTest : public ::testing::Test {
protected:
    kiv::test::TempDir m_home;
    keychain::FileKeychain m_keychain { m_home.path() };
    PublishingIdentity m_identity { m_keychain };
    ManifestSigner m_signer { m_identity };

    std::optional<std::string> stored(std::string_view account)
    {
        auto value = m_keychain.get(PublishingIdentity::keychainService, account);
        return value ? *value : std::nullopt;
    }

    nlohmann::json manifest() const
    {
        return nlohmann::json { { "targetAppId", "kiv.draft.weather_orb" }, { "displayName", "Weather Orb" }, { "schemaVersion", 7 },
            { "files", { "Sources/ModuleEntry.cpp" } }, { "channels", { { "publishes", nlohmann::json::array() }, { "subscribes", nlohmann::json::array() } } } };
    }
};

TEST_F(SigningTest, TheFirstUseCreatesOnePairThatLaterRunsKeep)
{
    EXPECT_FALSE(stored(PublishingIdentity::privateKeyName));
    auto nameSpace = m_identity.creatorNamespace();
    ASSERT_TRUE(nameSpace);
    auto privateHex = stored(PublishingIdentity::privateKeyName);
    auto publicHex = stored(PublishingIdentity::publicKeyName);
    ASSERT_TRUE(privateHex && publicHex);
    EXPECT_TRUE(isLowerHex(*privateHex, 64));
    EXPECT_TRUE(isLowerHex(*publicHex, 64));
    EXPECT_EQ(m_identity.publicKeyHex().value(), *publicHex);

    auto fingerprint = m_identity.fingerprint().value();
    EXPECT_EQ(fingerprint, base::sha256Hex(base::hexDecode(*publicHex).value()));
    EXPECT_NE(fingerprint, base::sha256Hex(*publicHex));
    EXPECT_EQ(*nameSpace, fingerprint.substr(0, 16));

    // A later launch reads the same pair.
    PublishingIdentity relaunched(m_keychain);
    EXPECT_EQ(relaunched.creatorNamespace().value(), *nameSpace);
    EXPECT_EQ(stored(PublishingIdentity::privateKeyName), privateHex);
}

TEST_F(SigningTest, ConcurrentFirstCallersStoreTheHalvesOfOnePair)
{
    std::vector<std::string> keys(8);
    {
        std::vector<std::jthread> callers;
        for (auto& key : keys)
            callers.emplace_back([this, &key] { key = m_identity.publicKeyHex().value_or(""); });
    }
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
    PublishingIdentity fresh(m_keychain);
    auto signature = fresh.sign("bytes");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(PublishingIdentity::verify("bytes", *signature, *stored(PublishingIdentity::publicKeyName)));
}

TEST_F(SigningTest, ASignedManifestVerifiesAfterAnIndentedRoundTripAndOnlyTheKeyIdIsFree)
{
    auto signedManifest = m_signer.sign(manifest());
    ASSERT_TRUE(signedManifest) << signedManifest.error().message;
    EXPECT_TRUE(isLowerHex((*signedManifest)["virUrodoSignature"], 128));
    EXPECT_TRUE(isLowerHex((*signedManifest)["virUrodoPublicKey"], 64));
    const std::string keyId = (*signedManifest)["virUrodoSigningKeyId"];
    EXPECT_TRUE(isLowerHex(keyId, 16));
    EXPECT_EQ(keyId, ManifestSigner::publisherFingerprint(*signedManifest).value().substr(0, 16));
    EXPECT_EQ(keyId, m_identity.fingerprint().value().substr(0, 16));

    auto reread = kiv::json::parse(kiv::json::dump(*signedManifest, kiv::json::Layout::pretty));
    ASSERT_TRUE(reread);
    EXPECT_TRUE(ManifestSigner::verify(*reread));

    auto changedValue = *reread;
    changedValue["displayName"] = "Weather Orb 2";
    auto addedKey = *reread;
    addedKey["extra"] = 1;
    auto changedNested = *reread;
    changedNested["channels"]["publishes"].push_back("x");
    auto changedKeyId = *reread;
    changedKeyId["virUrodoSigningKeyId"] = "0000000000000000";
    EXPECT_FALSE(ManifestSigner::verify(changedValue));
    EXPECT_FALSE(ManifestSigner::verify(addedKey));
    EXPECT_FALSE(ManifestSigner::verify(changedNested));
    EXPECT_TRUE(ManifestSigner::verify(changedKeyId));

    // Re-signing a signed manifest signs the same bytes as the bare one.
    auto resigned = m_signer.sign(*signedManifest);
    ASSERT_TRUE(resigned);
    EXPECT_EQ(ManifestSigner::canonicalBytes(*resigned).value(), ManifestSigner::canonicalBytes(manifest()).value());
    EXPECT_TRUE(ManifestSigner::verify(*resigned));
}

TEST_F(SigningTest, MalformedSignatureKeysNeverVerify)
{
    auto good = m_signer.sign(manifest()).value();
    const std::string signature = good["virUrodoSignature"];
    const std::string key = good["virUrodoPublicKey"];
    const std::vector<std::pair<std::string, nlohmann::json>> edits = {
        { "virUrodoSignature", "" },
        { "virUrodoSignature", signature.substr(1) },
        { "virUrodoSignature", 42 },
        { "virUrodoPublicKey", key.substr(2) },
        { "virUrodoPublicKey", "" },
    };
    for (const auto& [field, value] : edits) {
        auto broken = good;
        broken[field] = value;
        EXPECT_FALSE(ManifestSigner::verify(broken)) << field << "=" << value.dump();
    }
    auto noSignature = good;
    noSignature.erase("virUrodoSignature");
    EXPECT_FALSE(ManifestSigner::verify(noSignature));
    EXPECT_FALSE(ManifestSigner::verify(nlohmann::json::array()));

    auto notString = good;
    notString["virUrodoPublicKey"] = 7;
    EXPECT_FALSE(ManifestSigner::publisherFingerprint(notString));
    EXPECT_FALSE(ManifestSigner::publisherKey(notString));
}

TEST_F(SigningTest, ANewPairWrittenAfterUseSignsWithItsOwnPrivateKey)
{
    // Reading the private key first puts it in the cache.
    ASSERT_TRUE(m_identity.sign("warm"));
    const auto oldKey = *stored(PublishingIdentity::publicKeyName);
    ASSERT_TRUE(m_keychain.remove(PublishingIdentity::keychainService, PublishingIdentity::publicKeyName));

    auto signedManifest = m_signer.sign(manifest());
    ASSERT_TRUE(signedManifest);
    EXPECT_NE((*signedManifest)["virUrodoPublicKey"], oldKey);
    EXPECT_EQ((*signedManifest)["virUrodoPublicKey"], *stored(PublishingIdentity::publicKeyName));
    EXPECT_TRUE(ManifestSigner::verify(*signedManifest));
}

TEST_F(SigningTest, DamagedStoredKeysGiveTheIdentityErrors)
{
    ASSERT_TRUE(m_keychain.set(PublishingIdentity::keychainService, PublishingIdentity::publicKeyName, "zz"));
    ASSERT_TRUE(m_keychain.set(PublishingIdentity::keychainService, PublishingIdentity::privateKeyName, "abc"));
    PublishingIdentity damaged(m_keychain);
    EXPECT_EQ(damaged.fingerprint().error(), PublishingIdentity::IdentityError::keyDataInvalid);
    EXPECT_EQ(damaged.sign("x").error(), PublishingIdentity::IdentityError::keychainReadFailed);
    ManifestSigner signer(damaged);
    auto refused = signer.sign(manifest());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Publishing identity error: Failed to read publishing identity from the keychain");
}

} // namespace
} // namespace kiv::didodura
