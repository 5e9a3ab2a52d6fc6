/*
 * Checks the verification of Apple identity tokens, from splitting and header to signature and
 * claims, and the cached key set behind it. A helper struct joins the verifier to a hand-moved
 * clock, a fake key source and a log recorder. A test signs a token, moves time or changes the
 * served keys, then compares the error, the log text and the number of fetches. One test fetches
 * over a local TLS server instead, and the last checks the DER encoding of RSA keys.
 */
#include "KivPairing/AppleJWTVerifier.h"

#include "FakeJwksFetcher.h"
#include "PairingTestClock.h"

#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv::pairing {
namespace {

using test::FakeJwksFetcher;
using test::ManualClock;
using test::TestRSAKey;

// One key pair is made on first use and shared by all tests, so signed tokens and served key sets
// match. The language makes this initialisation safe across threads.
const TestRSAKey& appleKey()
{
    static const TestRSAKey key;
    return key;
}

// Unix seconds. The test clock starts at this moment too, so a default token reaches its expiry
// after 600 s of test time.
constexpr double issuedAt = 1'700'000'000;

// Overrides replace or add top-level claims but cannot remove one; a test that needs a claim gone
// erases it from the result.
nlohmann::json claims(nlohmann::json overrides = nlohmann::json::object())
{
    nlohmann::json payload { { "iss", "https://appleid.apple.com" }, { "aud", "ai.qavo.Kiv" }, { "sub", "001234.abcdef0123456789" },
        { "iat", issuedAt }, { "exp", issuedAt + 600 }, { "email", "owner@example.com" } };
    payload.update(overrides);
    return payload;
}

// The signature comes from the same key whatever kid is given, so changing kid alone tests the key
// lookup.
std::string signedToken(nlohmann::json payload, std::string kid = "k1")
{
    return appleKey().token({ { "alg", "RS256" }, { "kid", kid } }, payload);
}

// The order of the members matters. The verifier is built last because options() hands it
// functions tied to the clock, the key source and the log lines, and it is destroyed first for the
// same reason. The log function also holds this, so the object must stay where it is; the mutex
// already prevents copying and moving.
struct Verifier {
    ManualClock clock { time::fromUnixSeconds(issuedAt, "issuedAt").value() };
    FakeJwksFetcher jwks;
    std::vector<std::string> lines;
    std::mutex linesMutex;
    AppleJWTVerifier verifier { options() };

    Verifier() { jwks.serve({ appleKey().jwk("k1") }); }

    AppleJWTVerifier::Options options()
    {
        AppleJWTVerifier::Options options;
        options.fetch = jwks.function();
        options.now = clock.function();
        // Verifications may run on two threads, so the lines are guarded. The message is only a
        // view and is copied before the call returns.
        options.log = [this](std::string_view, std::string_view message) {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(message);
        };
        return options;
    }
    // Looks for a piece of text in any line since construction, so a line logged early also
    // satisfies a later check.
    bool logged(std::string_view text)
    {
        std::lock_guard lock(linesMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

TEST(AppleJWTVerifier, AVerifiedTokenGivesItsClaims)
{
    Verifier v;
    auto verified = v.verifier.verify(signedToken(claims()));
    ASSERT_TRUE(verified) << describe(verified.error());
    EXPECT_EQ(verified->sub, "001234.abcdef0123456789");
    EXPECT_EQ(verified->email, "owner@example.com");
    EXPECT_EQ(verified->aud, "ai.qavo.Kiv");
    // The space after the twelfth character shows that the log holds only the start of the
    // subject, not the whole of it.
    EXPECT_TRUE(v.logged("sub=001234.abcde "));

    auto withoutEmail = claims();
    withoutEmail.erase("email");
    auto verifiedWithout = v.verifier.verify(signedToken(withoutEmail));
    ASSERT_TRUE(verifiedWithout);
    EXPECT_FALSE(verifiedWithout->email);
    EXPECT_EQ(v.jwks.fetches(), 1);
}

TEST(AppleJWTVerifier, RefusesEachMalformedOrWrongTokenWithItsCase)
{
    Verifier v;
    const auto good = signedToken(claims());
    const auto firstDot = good.find('.');
    const auto payloadPiece = good.substr(firstDot + 1, good.rfind('.') - firstDot - 1);
    auto b64 = [](const nlohmann::json& value) { return crypto::base64UrlEncode(value.dump()); };
    // Changes one character near the start of the signature, and the choice between A and B makes
    // sure it really differs. The last character would be a poor choice, since some of its bits
    // may be unused in base64.
    auto flipped = good;
    flipped[good.rfind('.') + 5] = flipped[good.rfind('.') + 5] == 'A' ? 'B' : 'A';
    struct Case {
        std::string name;
        std::string token;
        AppleJWTError expected;
    };
    // Apart from the broken part each token is made as a good one, so the expected error names the
    // check that stopped it. The order shows as well: a missing kid is reported before a wrong
    // algorithm, and a wrong algorithm before a bad signature.
    const std::vector<Case> cases {
        { "two pieces", good.substr(0, good.rfind('.')), AppleJWTError::malformedToken },
        { "four pieces", good + ".x", AppleJWTError::malformedToken },
        { "HS256 without kid", b64({ { "alg", "HS256" } }) + "." + payloadPiece + ".c2ln", AppleJWTError::malformedToken },
        { "HS256 with kid", b64({ { "alg", "HS256" }, { "kid", "k1" } }) + "." + payloadPiece + ".c2ln", AppleJWTError::unsupportedAlgorithm },
        { "rs256 in lower case", b64({ { "alg", "rs256" }, { "kid", "k1" } }) + "." + payloadPiece + ".c2ln", AppleJWTError::unsupportedAlgorithm },
        { "padded signature", good + "==", AppleJWTError::malformedToken },
        { "altered signature", flipped, AppleJWTError::invalidSignature },
        { "aud as an array", signedToken(claims({ { "aud", nlohmann::json::array({ "ai.qavo.Kiv" }) } })), AppleJWTError::payloadDecodeFailed },
        { "exp as a string", signedToken(claims({ { "exp", "1700000600" } })), AppleJWTError::payloadDecodeFailed },
        { "issuer with a slash", signedToken(claims({ { "iss", "https://appleid.apple.com/" } })), AppleJWTError::wrongIssuer },
        { "other audience", signedToken(claims({ { "aud", "com.example.Other" } })), AppleJWTError::wrongAudience },
        { "unknown key", signedToken(claims(), "k9"), AppleJWTError::kidNotFound },
        { "over 16 KiB", signedToken(claims({ { "pad", std::string(17 * 1024, 'x') } })), AppleJWTError::malformedToken },
    };
    for (const auto& c : cases) {
        auto verified = v.verifier.verify(c.token);
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error(), c.expected) << c.name << ": " << describe(verified.error());
    }
    EXPECT_TRUE(v.logged("split-parts count=2"));
    // All six names are listed as present although the claim itself was refused: a value of the
    // wrong type fails like a missing one.
    EXPECT_TRUE(v.logged("required claims missing. present=aud,email,exp,iat,iss,sub"));
}

TEST(AppleJWTVerifier, ExpiryHasSixtySecondsOfGraceAndLegacyAudienceIsAccepted)
{
    Verifier v;
    // At 659 s the token still passes and at 660 s it does not, so the grace ends exactly 60 s
    // after expiry.
    v.clock.advance(std::chrono::seconds(600 + 59));
    EXPECT_TRUE(v.verifier.verify(signedToken(claims())));
    v.clock.advance(std::chrono::seconds(1));
    auto expired = v.verifier.verify(signedToken(claims()));
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error(), AppleJWTError::expired);

    Verifier legacy;
    EXPECT_TRUE(legacy.verifier.verify(signedToken(claims({ { "aud", "com.quorl.Quorl" } }))));
    EXPECT_TRUE(legacy.logged("Legacy aud=com.quorl.Quorl accepted"));
}

TEST(AppleJWTVerifier, TheKeySetIsCachedBoundedAndKeptWhileAppleCannotBeReached)
{
    Verifier v;
    std::vector<nlohmann::json> keys;
    for (int i = 0; i < 25; ++i)
        keys.push_back(appleKey().jwk("k" + std::to_string(i)));
    v.jwks.serve(keys);
    // The first ids of the set are the least recently used and go.
    EXPECT_TRUE(v.verifier.verify(signedToken(claims(), "k24")));
    EXPECT_TRUE(v.logged("Cached 25 Apple JWKS key(s)"));
    EXPECT_EQ(v.jwks.fetches(), 1);
    // The cache is bounded: k5 is still held and needs no fetch, while k0 was dropped. Asking for
    // k0 fetches again, but the same set drops it once more, so the token is refused though its
    // key was served.
    EXPECT_TRUE(v.verifier.verify(signedToken(claims(), "k5")));
    EXPECT_EQ(v.jwks.fetches(), 1);
    EXPECT_FALSE(v.verifier.verify(signedToken(claims(), "k0")));
    EXPECT_EQ(v.jwks.fetches(), 2);

    // A day later the cache is stale: a failed refresh keeps using it, with a warning each time.
    v.clock.advance(std::chrono::hours(25));
    v.jwks.goOffline();
    // The default token would have expired after ten minutes. Thirty hours keep it valid at hour
    // 25, so only the age of the keys is tested.
    const auto stillValid = claims({ { "exp", issuedAt + 30 * 3600 } });
    EXPECT_TRUE(v.verifier.verify(signedToken(stillValid, "k24")));
    EXPECT_TRUE(v.logged("JWKS fetch failed, using stale cache"));
    EXPECT_TRUE(v.logged("Using a stale Apple JWKS key (kid=k24)"));
    EXPECT_TRUE(v.verifier.verify(signedToken(stillValid, "k24")));
    // Two fetches from before and one failed attempt for each of the last two tokens: a stale
    // cache does not stop the verifier from trying again.
    EXPECT_EQ(v.jwks.fetches(), 4);

    // With nothing cached there is no fallback, and the error tells an unreachable server from one
    // that answers with status 500.
    Verifier cold;
    cold.jwks.goOffline();
    EXPECT_EQ(cold.verifier.verify(signedToken(claims())).error(), AppleJWTError::offlineNoCache);
    cold.jwks.serve({ appleKey().jwk("k1") }, 500);
    EXPECT_EQ(cold.verifier.verify(signedToken(claims())).error(), AppleJWTError::jwksFetchFailed);
    // The kid matches, but the key is not RSA and is passed over, so the result is the same as for
    // an unknown kid.
    cold.jwks.serve({ { { "kty", "EC" }, { "kid", "k1" }, { "crv", "P-256" }, { "x", "AA" }, { "y", "AA" } } });
    EXPECT_EQ(cold.verifier.verify(signedToken(claims())).error(), AppleJWTError::kidNotFound);
}

TEST(AppleJWTVerifier, ConcurrentVerificationsOnAnEmptyCacheShareOneFetch)
{
    Verifier v;
    v.jwks.hold();
    const auto token = signedToken(claims());
    std::jthread first([&] { EXPECT_TRUE(v.verifier.verify(token)); });
    // Waits until the first fetch is under way and held, so the second thread starts while the
    // cache is still empty.
    v.jwks.waitForFetches(1);
    std::jthread second([&] { EXPECT_TRUE(v.verifier.verify(token)); });
    v.jwks.release();
    // Both threads must finish before the fetches are counted, and the held fetch must be released
    // before the joins or they would never return.
    first.join();
    second.join();
    EXPECT_EQ(v.jwks.fetches(), 1);
}

TEST(AppleJWTVerifier, OversizedKeysAreSkipped)
{
    Verifier v;
    auto huge = appleKey().jwk("big");
    // The modulus is 1025 bytes with its top bit set, 8200 bits in all.
    huge["n"] = crypto::base64UrlEncode(std::string(1, '\x80') + std::string(1024, '\x01'));
    auto wideExponent = appleKey().jwk("wide");
    // The exponent is five bytes long, 2^32 + 1, and does not fit in 32 bits. The length is given
    // because the zero bytes would otherwise end the string.
    wideExponent["e"] = crypto::base64UrlEncode(std::string("\x01\x00\x00\x00\x01", 5));
    v.jwks.serve({ huge, wideExponent, appleKey().jwk("k1") });
    EXPECT_EQ(v.verifier.verify(signedToken(claims(), "big")).error(), AppleJWTError::kidNotFound);
    EXPECT_EQ(v.verifier.verify(signedToken(claims(), "wide")).error(), AppleJWTError::kidNotFound);
    // The good key of the same set still works, so one unusable key does not spoil the others.
    EXPECT_TRUE(v.verifier.verify(signedToken(claims(), "k1")));
}

TEST(AppleJWTVerifier, FetchesTheKeySetOverTLS)
{
    kiv::test::TestHttpServer apple(kiv::test::Transport::tls);
    apple.reply("GET", "/auth/keys",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "keys", { appleKey().jwk("k1") } } }.dump() });
    ManualClock clock(time::fromUnixSeconds(issuedAt, "issuedAt").value());
    AppleJWTVerifier::Options options;
    options.jwksURL = apple.url("/auth/keys");
    // The helper struct would put a fake in place of the fetcher, so the options are filled in by
    // hand. The fetcher is given the test server's own CA file to accept its certificate.
    options.fetch = AppleJWTVerifier::safeFetcher(apple.caFile());
    options.now = clock.function();
    AppleJWTVerifier verifier(options);
    auto verified = verifier.verify(signedToken(claims()));
    ASSERT_TRUE(verified) << describe(verified.error());
    EXPECT_EQ(apple.requests().size(), 1u);
}

TEST(DER, IntegersAndRSAKeysEncodeAsX690Says)
{
    const std::string modulus = std::string(1, '\x80') + std::string(255, '\x11');
    const auto integer = der::integer(modulus);
    ASSERT_GE(integer.size(), 5u);
    // The top bit of the modulus is set, so a zero byte goes in front to keep the integer
    // positive. That makes 257 bytes, 0x0101, whose length takes two bytes after 0x82.
    EXPECT_EQ(integer.substr(0, 5), std::string("\x02\x82\x01\x01\x00", 5));
    EXPECT_EQ(integer.size(), 4u + 257u);
    // Leading zeros are removed first, so three bytes shrink to the single byte 5.
    EXPECT_EQ(der::integer(std::string("\x00\x00\x05", 3)), std::string("\x02\x01\x05", 3));
    EXPECT_EQ(der::integer(""), std::string("\x02\x00", 2));
    // A length of 200 is above 127 and no longer fits the short form, so 0x81 announces one length
    // byte, 0xc8.
    EXPECT_EQ(der::tag(0x04, std::string(200, 'x')).substr(0, 3), std::string("\x04\x81\xc8", 3));
    const auto spki = der::rsaPublicKeySPKI(appleKey().modulus(), appleKey().exponent());
    EXPECT_NE(spki.find(std::string("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01\x05\x00", 13)), std::string::npos);
    // The PKCS #1 encoding must appear unchanged inside the larger structure.
    EXPECT_NE(spki.find(der::rsaPublicKeyPKCS1(appleKey().modulus(), appleKey().exponent())), std::string::npos);
}

} // namespace
} // namespace kiv::pairing
