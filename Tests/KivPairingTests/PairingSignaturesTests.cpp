/*
 * Checks the primitives under pairing: HMAC-SHA-256, strict hex decoding, Ed25519 verification,
 * the challenge a phone signs, and the timestamp header that attests a request. Real keys are
 * generated and used to sign, then one part at a time is altered so that a refusal has a single
 * cause. The attestation cases run on a clock fixed at 1700000000, which makes the age of each
 * timestamp plain arithmetic.
 */
#include "KivPairing/PairingSignatures.h"

#include "PairingTestClock.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"

#include <gtest/gtest.h>

namespace kiv::pairing {
namespace {

TEST(PairingSignatures, HMACMatchesThePublishedSHA256Vectors)
{
    // Bytes 1 to 25 in order, built in a loop.
    std::string key4;
    for (int i = 1; i <= 25; ++i)
        key4 += static_cast<char>(i);
    // Longer than SHA-256's 64-byte block, so HMAC must hash the key before using it.
    const std::string longKey(131, '\xaa');
    struct Case {
        std::string key;
        std::string message;
        std::string tag;
    };
    const Case cases[] = {
        { std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { std::string(20, '\xaa'), std::string(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
        { key4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b" },
        { longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
        { longKey,
            "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before "
            "being used by the HMAC algorithm.",
            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hmacSHA256Hex(c.key, c.message), c.tag);
}

TEST(PairingSignatures, HexAndEd25519RefuseMalformedInputQuietly)
{
    // Both letter cases decode. Empty text gives an empty string and not a failure, while an odd
    // length or a non-hex digit gives no value.
    EXPECT_EQ(pairingHex("0A0b"), std::string("\x0a\x0b", 2));
    EXPECT_EQ(pairingHex(""), std::string());
    EXPECT_FALSE(pairingHex("abc"));
    EXPECT_FALSE(pairingHex("0g"));
    // Raw digest bytes; hex text would be 64 long.
    EXPECT_EQ(pairingSha256("abc").size(), 32u);

    auto keys = base::ed25519::generate().value();
    const std::string statement = "kiv-pair-mesh-id-v1|node|device";
    auto signature = base::ed25519::sign(keys.privateKey, statement).value();
    EXPECT_TRUE(pairingEd25519Verify(statement, signature, keys.publicKey));
    auto altered = statement;
    altered.back() = 'X';
    EXPECT_FALSE(pairingEd25519Verify(altered, signature, keys.publicKey));
    // A signature or key one byte short must answer false, not throw.
    EXPECT_FALSE(pairingEd25519Verify(statement, signature.substr(0, 63), keys.publicKey));
    EXPECT_FALSE(pairingEd25519Verify(statement, signature, keys.publicKey.substr(0, 31)));
}

TEST(PairingSignatures, AChallengeIsAnsweredOnlyByASignatureOfItsOwnText)
{
    // The signature covers the whole challenge with its tag, and two challenges in a row must
    // differ.
    const auto challenge = newPairingChallenge();
    EXPECT_TRUE(challenge.starts_with(pairingChallengeTag));
    EXPECT_NE(challenge, newPairingChallenge());
    auto keys = base::ed25519::generate().value();
    const auto publicKey = base::hexEncode(keys.publicKey);
    auto signature = base::hexEncode(base::ed25519::sign(keys.privateKey, challenge).value());
    EXPECT_TRUE(verifyPairingChallenge(challenge, signature, publicKey));
    auto altered = signature;
    // Swaps one digit for another hex digit, so the text still decodes and the verification has to
    // refuse it.
    altered[10] = altered[10] == '0' ? '1' : '0';
    EXPECT_FALSE(verifyPairingChallenge(challenge, altered, publicKey));
    EXPECT_FALSE(verifyPairingChallenge(challenge + "x", signature, publicKey));
    // Dropping two hex digits leaves a 31-byte key.
    EXPECT_FALSE(verifyPairingChallenge(challenge, signature, publicKey.substr(2)));
}

TEST(PairingAttestation, AcceptsOnlyARecentTimestampTaggedAsSent)
{
    const std::string key = "attestation-key-of-thirty-nine-chars-01";
    pairing::test::ManualClock clock(time::fromUnixSeconds(1'700'000'000, "start").value());
    const PairingAttestation attestation(key, clock.function());
    // Header names are parameters so that a test can change their spelling.
    auto headers = [&](std::string timestamp, std::string tag, std::string timestampName = "x-kiv-timestamp",
                       std::string attestName = "x-kiv-attest") {
        return std::map<std::string, std::string> { { timestampName, timestamp }, { attestName, tag } };
    };
    // Tags the exact text correctly, so a refusal below is due to the timestamp alone.
    auto signedAt = [&](std::string timestamp) { return headers(timestamp, hmacSHA256Hex(key, timestamp)); };

    EXPECT_TRUE(attestation.check(signedAt("1700000000")));
    EXPECT_TRUE(attestation.check(signedAt("1699999701")));  // 299 s old
    EXPECT_FALSE(attestation.check(signedAt("1699999699"))); // 301 s old
    EXPECT_FALSE(attestation.check(signedAt("1700000301"))); // 301 s ahead
    EXPECT_TRUE(attestation.check(signedAt("1699999999.25")));
    // The tag is right, so the number must be rejected by itself. NaN compares false with any
    // limit and would slip past a plain greater-than test.
    EXPECT_FALSE(attestation.check(signedAt("nan")));
    // The whole text must be the number: a leading blank or a trailing letter is refused.
    EXPECT_FALSE(attestation.check(signedAt(" 1700000000")));
    EXPECT_FALSE(attestation.check(signedAt("1700000000s")));
    EXPECT_FALSE(attestation.check(headers("1700000000", "")));
    auto upper = hmacSHA256Hex(key, "1700000000");
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Same tag in upper case: the value must be lower-case hex, whereas the header names below
    // match in any case.
    EXPECT_FALSE(attestation.check(headers("1700000000", upper)));
    EXPECT_TRUE(attestation.check(headers("1700000000", hmacSHA256Hex(key, "1700000000"), "X-KIV-TIMESTAMP", "X-Kiv-Attest")));
    EXPECT_FALSE(attestation.check({ { "x-kiv-timestamp", "1700000000" } }));

    // The exponent form is a number; the tag is over the text as sent.
    EXPECT_TRUE(attestation.check(signedAt("1.7e9")));
    // The same moment in number, but the tag was made over other text, so normalising the
    // timestamp before tagging would break this.
    EXPECT_FALSE(attestation.check(headers("1.7e9", hmacSHA256Hex(key, "1700000000"))));

    // Without a key nothing passes, not even a request that the configured attestation accepts.
    const PairingAttestation unconfigured(std::nullopt, clock.function());
    EXPECT_FALSE(unconfigured.check(signedAt("1700000000")));
}

} // namespace
} // namespace kiv::pairing
