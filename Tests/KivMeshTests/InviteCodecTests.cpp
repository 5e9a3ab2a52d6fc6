// Invites minted, encoded, decoded and verified, as one node hands another.

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivCrypto/Encoding.h"
#include "KivMesh/Trust/InviteCodec.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace kiv::mesh {
namespace {

// Each instance generates its own key pair, so two inviters have different node IDs. The hash in
// nodeID() runs over the raw public key bytes, while minting takes both keys as hex.
struct Inviter {
    base::ed25519::KeyPair keys = base::ed25519::generate().value();
    // Thirty-two hex digits are the first 16 bytes of the digest. Verification holds the node ID
    // against the signing key, so an ID made any other way ends in nodeIDMismatch.
    std::string nodeID() const { return base::sha256Hex(keys.publicKey).substr(0, 32); }
    // The time is passed in, which keeps the expiry predictable. Two different relays are the
    // default so that a test can swap them and see whether their order is signed.
    InviteCode mint(double now, std::vector<std::string> relays = { "wss://a.example/mesh", "wss://b.example/mesh" }) const
    {
        return InviteCodec::mint(nodeID(), base::hexEncode(keys.publicKey), base::hexEncode(keys.privateKey), std::nullopt, "Sam's laptop",
            std::move(relays), InviteCodec::defaultExpiresInSeconds, now)
            .value();
    }
};

// A fixed clock lets tests spell out the expiry: 1766190000 plus the default lifetime of 1800
// seconds gives 1766191800.
constexpr double clock = 1766190000;

// The invite's JSON, changed by `edit`, as text again.
std::string edited(const std::string& text, const std::function<void(nlohmann::json&)>& edit)
{
    // The signature is carried over unchanged, so an edit to a signed field no longer fits it.
    // Parsing and dumping may reorder the keys, which does no harm: the signature covers
    // canonicalBytes(), not the JSON text.
    auto object = nlohmann::json::parse(crypto::base64UrlDecode(text).value());
    edit(object);
    return crypto::base64UrlEncode(object.dump());
}

TEST(InviteCodec, AMintedInviteRoundTripsThroughItsText)
{
    Inviter inviter;
    auto code = inviter.mint(clock);
    // A whole number of seconds still gets ".0" in the signed text. Signer and verifier must
    // format the number alike, or the signature would not match.
    EXPECT_NE(code.payload.canonicalBytes().find("|1766191800.0|"), std::string::npos) << code.payload.canonicalBytes();
    auto text = InviteCodec::encode(code);
    // The pattern also rules out "=" padding, so the text needs no escaping in a link.
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9_-]+")));
    auto decoded = InviteCodec::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, code);
    auto payload = InviteCodec::verify(*decoded, clock);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, code.payload);
    EXPECT_FALSE(payload->keyAgreementPublicKeyHex);
    EXPECT_NE(payload->canonicalBytes().find("||Sam's laptop|"), std::string::npos) << "an absent key-agreement key is an empty field";

    // Only the formatting and the decoding are checked here. This copy would not verify, because
    // its signature was made over the earlier expiry.
    auto fractional = code;
    fractional.payload.expiresAtEpoch = 1766191800.25;
    EXPECT_EQ(InviteCodec::expiryText(fractional.payload.expiresAtEpoch), "1766191800.25");
    EXPECT_EQ(InviteCodec::decode(InviteCodec::encode(fractional))->payload.expiresAtEpoch, 1766191800.25);
}

TEST(InviteCodec, ExpiryIsInclusive)
{
    auto code = Inviter().mint(clock);
    // An invite is still good at the exact second it expires. Doubles of this size lie about
    // 2.4e-7 apart, so adding 1e-6 gives a later time, while 1e-7 would round back to the same
    // value.
    const double exp = code.payload.expiresAtEpoch;
    EXPECT_TRUE(InviteCodec::verify(code, exp));
    EXPECT_EQ(InviteCodec::verify(code, exp + 1e-6).error(), InviteCodeError::expired);
}

TEST(InviteCodec, EverySignedFieldIsBoundButTheWireVersionIsNot)
{
    Inviter inviter;
    const auto text = InviteCodec::encode(inviter.mint(clock));
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        // The error verify() must return, or nullopt where the edited invite must still verify.
        std::optional<InviteCodeError> error;
    };
    auto upper = [](std::string s) {
        for (auto& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // Capitals leave a hex value's bytes the same, yet in sign_pub and node_id they break the
    // signature, so those fields are bound as written. The signature does not cover itself, so its
    // own capitals are harmless, as are "v" and unknown keys.
    const Case cases[] = {
        { "one label character", [](auto& j) { j["payload"]["label"] = "Sam's laptoq"; }, InviteCodeError::signatureInvalid },
        { "relay order", [](auto& j) { j["payload"]["relays"] = { "wss://b.example/mesh", "wss://a.example/mesh" }; }, InviteCodeError::signatureInvalid },
        { "expiry", [](auto& j) { j["payload"]["exp"] = j["payload"]["exp"].template get<double>() + 1; }, InviteCodeError::signatureInvalid },
        { "invitation id", [](auto& j) { j["payload"]["iid"] = "00000000-0000-4000-8000-000000000000"; }, InviteCodeError::signatureInvalid },
        { "sign_pub in capitals", [&](auto& j) { j["payload"]["sign_pub"] = upper(j["payload"]["sign_pub"]); }, InviteCodeError::signatureInvalid },
        { "node id in capitals", [&](auto& j) { j["payload"]["node_id"] = upper(j["payload"]["node_id"]); }, InviteCodeError::signatureInvalid },
        { "sig in capitals", [&](auto& j) { j["sig"] = upper(j["sig"]); }, std::nullopt },
        { "wire version", [](auto& j) { j["v"] = "2"; }, std::nullopt },
        { "an unknown key", [](auto& j) { j["payload"]["extra"] = true; }, std::nullopt },
    };
    for (const auto& c : cases) {
        auto decoded = InviteCodec::decode(edited(text, c.edit));
        // Every edit leaves a well-formed invite, so decode() has to accept it and the refusal
        // must come from verify().
        ASSERT_TRUE(decoded) << c.what;
        auto verified = InviteCodec::verify(*decoded, clock);
        if (c.error)
            EXPECT_EQ(verified.error(), *c.error) << c.what;
        else
            EXPECT_TRUE(verified) << c.what;
    }
}

TEST(InviteCodec, AKeyThatIsNotTheNodesIsRefused)
{
    Inviter inviter;
    // The keys belong together and the signature is good; only the node ID is foreign. mint() does
    // not compare the two, so the mismatch surfaces in verify().
    auto code = InviteCodec::mint("0123456789abcdef0123456789abcdef", base::hexEncode(inviter.keys.publicKey), base::hexEncode(inviter.keys.privateKey),
        std::nullopt, "x", {}, 60, clock);
    ASSERT_TRUE(code);
    EXPECT_EQ(InviteCodec::verify(*code, clock).error(), InviteCodeError::nodeIDMismatch);
    // Sixty-two digits are valid hex but give 31 bytes, a length no Ed25519 private key has, so
    // signing fails. "zz" is not hex at all and is refused earlier, as malformedKey.
    EXPECT_EQ(InviteCodec::mint(inviter.nodeID(), "", std::string(62, 'a'), std::nullopt, "", {}, 60, clock).error(), InviteCodeError::signFailed);
    EXPECT_EQ(InviteCodec::mint(inviter.nodeID(), "", "zz", std::nullopt, "", {}, 60, clock).error(), InviteCodeError::malformedKey);
    // An empty label is replaced at minting, so the default name is part of what gets signed.
    EXPECT_EQ(InviteCodec::mint(inviter.nodeID(), base::hexEncode(inviter.keys.publicKey), base::hexEncode(inviter.keys.privateKey), std::nullopt, "",
        {}, 60, clock)->payload.label,
        "Unnamed peer");
}

TEST(InviteCodec, MalformedTextsAreRefusedUnread)
{
    Inviter inviter;
    const auto text = InviteCodec::encode(inviter.mint(clock));
    const std::vector<std::string> relays(9, "wss://r.example");
    // Whitespace is not trimmed, neither in front nor inside. "v" has to be present although its
    // value is not bound by the signature. The long relay lists and addresses get through mint(),
    // so these limits are decode()'s own.
    const std::string texts[] = {
        " " + text,
        text.substr(0, 10) + "\n" + text.substr(10),
        edited(text, [](auto& j) { j["payload"].erase("iid"); }),
        edited(text, [](auto& j) { j["payload"].erase("exp"); }),
        edited(text, [](auto& j) { j.erase("v"); }),
        edited(text, [](auto& j) { j["payload"]["exp"] = "soon"; }),
        InviteCodec::encode(inviter.mint(clock, relays)),
        InviteCodec::encode(inviter.mint(clock, { "wss://" + std::string(2048, 'r') })),
        std::string(InviteCodec::maxTextBytes + 1, 'A'),
    };
    for (const auto& bad : texts)
        EXPECT_EQ(InviteCodec::decode(bad).error(), InviteCodeError::malformedString) << bad.substr(0, 40);
}

TEST(InviteCodec, TheLedgerRefusesAnInviteThisSignerHadAcceptedBefore)
{
    kiv::test::TempDir folder;
    MeshConsumedInvitesRegistry ledger(folder.path());
    Inviter inviter;
    auto code = inviter.mint(clock);
    // The same invitation recorded under another signer must not block this one: an entry counts
    // for the pair of invitation and signer.
    ledger.record(code.payload.invitationID, "11112222333344445555666677778888");
    EXPECT_TRUE(InviteCodec::verify(code, ledger, clock));
    std::string upperSigner = code.payload.nodeID;
    for (auto& c : upperSigner)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The signer is recorded in capitals while the invite carries lower case, so a match here
    // shows that letter case makes no second identity.
    ledger.record(code.payload.invitationID, upperSigner);
    EXPECT_EQ(InviteCodec::verify(code, ledger, clock).error(), InviteCodeError::alreadyConsumed);
}

} // namespace
} // namespace kiv::mesh
