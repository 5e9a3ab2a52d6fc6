// The primitives against their published test vectors: RFC 8032 (Ed25519),
// RFC 7748 (X25519), RFC 5869 (HKDF), RFC 4231 (HMAC) and the AES-256 cases
// of NIST's GCM test set; then the encodings and the comparison.

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivCrypto/AesGcm.h"
#include "KivCrypto/Encoding.h"
#include "KivCrypto/KeyDerivation.h"
#include "KivCrypto/X25519.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::crypto {
namespace {

std::string bytes(std::string_view hex) { return base::hexDecode(hex).value(); }
// A missing result becomes "(none)", which equals no hex text, so a failed call shows up as a
// readable mismatch instead of an access to an empty optional.
std::string hex(const std::optional<std::string>& raw) { return raw ? base::hexEncode(*raw) : std::string("(none)"); }

// Both ends are included: run(0x00, 0x4f) gives 80 bytes. The counter is wider than a byte because
// an unsigned char wraps from 0xff to 0 and would never pass `to` in run(0xb0, 0xff).
std::string run(unsigned char from, unsigned char to)
{
    std::string out;
    for (unsigned value = from; value <= to; ++value)
        out.push_back(static_cast<char>(value));
    return out;
}

TEST(CryptoVectors, Ed25519SignsAndVerifiesTheRfc8032Cases)
{
    // All members are hex: a 32-byte secret seed, a 32-byte public key, a message of zero, one or
    // two bytes, and a 64-byte signature.
    struct Case {
        std::string_view secret, publicKey, message, signature;
    };
    const Case cases[] = {
        { "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b" },
        { "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00" },
        { "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
            "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(base::ed25519::publicKeyOf(bytes(c.secret))), c.publicKey);
        // Ed25519 derives its nonce from the key and the message, so signing is repeatable and the
        // whole signature can be compared.
        EXPECT_EQ(hex(base::ed25519::sign(bytes(c.secret), bytes(c.message))), c.signature);
        EXPECT_TRUE(base::ed25519::verify(bytes(c.publicKey), bytes(c.signature), bytes(c.message)));
        // One byte more in the message must break the signature; without this check a verify that
        // accepts everything would pass.
        EXPECT_FALSE(base::ed25519::verify(bytes(c.publicKey), bytes(c.signature), bytes(c.message) + "x"));
    }
}

TEST(CryptoVectors, X25519MatchesRfc7748)
{
    // Section 5.2, first case: a scalar times a u-coordinate.
    EXPECT_EQ(hex(x25519::sharedSecret(bytes("a54f4c828768a77796d343651b334a1868cc800ff7302462a754596d7106aaec"),
                  bytes("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"))),
        "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    // Section 6.1: Alice and Bob.
    const auto alice = bytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bob = bytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(hex(x25519::publicKeyOf(alice)), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex(x25519::publicKeyOf(bob)), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own secret with the other's public key. Comparing both with the
    // published value, not just with each other, also catches an error that both directions share.
    EXPECT_EQ(hex(x25519::sharedSecret(alice, *x25519::publicKeyOf(bob))), shared);
    EXPECT_EQ(hex(x25519::sharedSecret(bob, *x25519::publicKeyOf(alice))), shared);
    // A small-order point would give the all-zero secret, and a short key none at all.
    EXPECT_FALSE(x25519::sharedSecret(alice, std::string(32, '\0')));
    EXPECT_FALSE(x25519::sharedSecret(alice, std::string(31, '\x09')));
}

TEST(CryptoVectors, HkdfMatchesRfc5869)
{
    // `length` counts bytes while `okm` is hex, so 42 bytes are 84 digits. SHA-256 yields 32 bytes
    // a block: 42 bytes need two blocks and 82 need three (32 + 32 + 18), which exercises the
    // chaining from block to block and the cut of the last one.
    struct Case {
        std::string ikm, salt, info;
        std::size_t length;
        std::string_view okm;
    };
    const Case cases[] = {
        { std::string(22, '\x0b'), bytes("000102030405060708090a0b0c"), bytes("f0f1f2f3f4f5f6f7f8f9"), 42,
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865" },
        { run(0x00, 0x4f), run(0x60, 0xaf), run(0xb0, 0xff), 82,
            "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec"
            "3e87c14c01d5c1f3434f1d87" },
        { std::string(22, '\x0b'), "", "", 42, "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(hkdfSha256(c.ikm, c.salt, c.info, c.length)), c.okm);
    // No salt and no info as empty views, which point nowhere.
    EXPECT_EQ(hex(hkdfSha256(cases[2].ikm, {}, {}, 42)), cases[2].okm);
}

TEST(CryptoVectors, HmacSha256MatchesRfc4231)
{
    struct Case {
        std::string key, data;
        std::string_view mac;
    };
    // These keys are 20, 4 and 20 bytes long, all under SHA-256's 64-byte block, so HMAC pads them
    // and does not hash them first.
    const Case cases[] = {
        { std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { std::string(20, '\xaa'), std::string(50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
    };
    // A failed computation turns into an empty text, which matches none of the expected values.
    for (const auto& c : cases)
        EXPECT_EQ(hmacSha256Hex(c.key, c.data).value_or(""), c.mac);
}

TEST(CryptoVectors, AesGcmMatchesTheAes256CasesAndRefusesAnyChange)
{
    // The expected text is the ciphertext followed by the 16-byte tag. With an empty plaintext
    // only the tag is left, as in the first case. The third case has 60 bytes, so its last block
    // is a partial one of 12.
    struct Case {
        std::string key, nonce, plaintext, aad;
        std::string_view ciphertextAndTag;
    };
    const std::string zeros(32, '\0');
    const auto key = bytes("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const Case cases[] = {
        { zeros, std::string(12, '\0'), "", "", "530f8afbc74536b9a963b4f1c4cb738b" },
        { zeros, std::string(12, '\0'), std::string(16, '\0'), "", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919" },
        { key, bytes("cafebabefacedbaddecaf888"),
            bytes("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39"),
            bytes("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
            "76fc6ece0f4e1768cddf8853bb2d551b" },
    };
    for (const auto& c : cases) {
        // The published results hold only for their own nonces, so the nonce is passed in here.
        // GCM needs a new nonce for each message under one key, which is what seal() provides.
        auto sealed = aesgcm::sealWithNonce(c.key, c.nonce, c.plaintext, c.aad);
        ASSERT_TRUE(sealed);
        // A sealed box is the nonce, then the ciphertext, then the tag. For the third case that is
        // 12 + 60 + 16 = 88 bytes.
        EXPECT_EQ(base::hexEncode(sealed->substr(0, aesgcm::kNonceBytes)), base::hexEncode(c.nonce));
        EXPECT_EQ(base::hexEncode(sealed->substr(aesgcm::kNonceBytes)), c.ciphertextAndTag);
        EXPECT_EQ(aesgcm::open(c.key, *sealed, c.aad), c.plaintext);
        auto flipped = *sealed;
        // The last byte belongs to the tag, so a single changed bit there must be enough to refuse
        // the box.
        flipped.back() ^= 1;
        EXPECT_FALSE(aesgcm::open(c.key, flipped, c.aad));
        // The additional data is not stored in the box. Whoever opens it has to supply the same
        // bytes, or the tag does not match.
        EXPECT_FALSE(aesgcm::open(c.key, *sealed, c.aad + "x"));
    }
    // A fresh nonce each time, and a box too short to hold nonce and tag.
    EXPECT_NE(aesgcm::seal(key, "same"), aesgcm::seal(key, "same"));
    // The smallest possible box, for an empty plaintext, is 12 + 16 = 28 bytes; this one is a byte
    // short.
    EXPECT_FALSE(aesgcm::open(key, std::string(27, '\0')));
    // AES-256 takes a 32-byte key. One of 31 bytes is refused, not padded.
    EXPECT_FALSE(aesgcm::seal(std::string(31, 'k'), "short key"));
}

TEST(CryptoEncoding, Base64UrlRoundTripsWithoutPaddingAndRefusesTheStandardAlphabet)
{
    // The first three bytes split into the six-bit values 62, 63, 60 and 62, giving "-_8-", so
    // both characters that differ from the standard alphabet occur. The last byte gives "AA",
    // where the padded form would add "==".
    const std::string raw = bytes("fbff3e00");
    EXPECT_EQ(base64UrlEncode(raw), "-_8-AA");
    EXPECT_EQ(base64UrlDecode("-_8-AA"), raw);
    // The decoder accepts padding although the encoder never writes it.
    EXPECT_EQ(base64UrlDecode("-_8-AA=="), raw);
    EXPECT_EQ(base64UrlEncode(""), "");
    // In turn: characters of the standard alphabet, a length that leaves one character over (six
    // bits, less than a byte), and a character in neither alphabet.
    for (std::string_view bad : { "+/8-AA", "-_8-A", "ab$d" })
        EXPECT_FALSE(base64UrlDecode(bad)) << bad;
}

TEST(CryptoEncoding, ConstantTimeEqualsComparesWholeTexts)
{
    EXPECT_TRUE(constantTimeEquals("token", "token"));
    EXPECT_TRUE(constantTimeEquals("", ""));
    // A text that is only the beginning of the other is not equal, so the length counts too.
    EXPECT_FALSE(constantTimeEquals("token", "tokenx"));
    // The difference is in the last character, so a comparison that stops early would miss it.
    EXPECT_FALSE(constantTimeEquals("token", "tokem"));
}

} // namespace
} // namespace kiv::crypto
