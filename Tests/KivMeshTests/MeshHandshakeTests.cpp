// The identity document and the handshake's first two messages between two
// real identities: what each side signs, what the other accepts, and what it
// refuses before building any signed text.

#include "KivBase/Hash.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Transport/MeshHandshake.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace kiv::mesh {
namespace {

// An initialised identity inside a real runtime, which these tests never start: they use it only
// to sign. The order of the members matters, since each is built from those above it and they are
// destroyed in reverse, so the runtime goes before its keychain and folder.
struct TestNode {
    TestNode()
    {
        // Without this the node has no keys, and its documents come out unsigned, as the last part
        // of the document test shows.
        node.identity().initialize();
    }
    kiv::test::TempDir folder;
    std::unique_ptr<keychain::Keychain> keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    MeshRuntime node { *keys, folder.path() + "/mesh", notices, nullptr };
    MeshIdentity& identity = node.identity();
};

// The ephemeral key is kept beside the message, so a test can compare it with what the verifier
// returns.
struct HelloSide {
    MeshHandshakeHello hello;
    std::string ephemeralHex;
};

HelloSide makeHello(MeshIdentity& identity)
{
    HelloSide side;
    // Plain random bytes serve as the ephemeral key, because these tests check signatures and
    // sizes and never derive a shared secret.
    side.ephemeralHex = base::hexEncode(base::secureRandomBytes(32));
    side.hello.identityDocument = identity.generateIdentityDocument("Alex's desk", {});
    side.hello.nonceHex = base::hexEncode(base::secureRandomBytes(32));
    side.hello.ephemeralPublicKeyHex = side.ephemeralHex;
    // Signed last, since the signature covers the node ID, nonce and ephemeral key set above. The
    // identity document carries its own signature.
    side.hello.helloSignature = identity.sign(
        MeshHandshakeHello::canonicalBytes(side.hello.identityDocument.nodeID, side.hello.nonceHex, side.hello.ephemeralPublicKeyHex));
    return side;
}

// Plays the responder without checking the hello. The joint signature covers the IDs, nonces and
// ephemeral keys of both sides, initiator first, which ties the ack to this one hello.
MeshHandshakeAck answer(MeshIdentity& responder, const MeshHandshakeHello& hello)
{
    MeshHandshakeAck ack;
    ack.identityDocument = responder.generateIdentityDocument("studio", { "gateway" });
    ack.nonceHex = base::hexEncode(base::secureRandomBytes(32));
    ack.ephemeralPublicKeyHex = base::hexEncode(base::secureRandomBytes(32));
    ack.jointSignature = responder.sign(MeshHandshakeAck::canonicalBytes(hello.identityDocument.nodeID, ack.identityDocument.nodeID, hello.nonceHex,
        ack.nonceHex, hello.ephemeralPublicKeyHex, ack.ephemeralPublicKeyHex));
    return ack;
}

// The digit always changes and stays lower-case hex ('0' becomes '1', anything else '0'), so the
// text remains well formed and only the signature check can refuse it. The index must lie inside
// the string.
std::string flipHexDigit(std::string hex, std::size_t at)
{
    hex[at] = hex[at] == '0' ? '1' : '0';
    return hex;
}

TEST(MeshIdentityDocument, SignsItsCanonicalTextAndAnyChangeOrUpperCaseFingerprintFailsTheCheck)
{
    TestNode a;
    auto document = a.identity.generateIdentityDocument("desk", {});
    // The fields are joined by bars in a fixed order. With no capabilities the last field is
    // empty, so the text ends in a bar.
    EXPECT_EQ(document.canonicalText(),
        document.nodeID + "|" + document.publicKey + "|" + document.fingerprint + "|" + document.createdAt + "|1|desk|");
    // A UTC time written YYYY-MM-DDTHH:MM:SSZ is 20 characters long.
    EXPECT_EQ(document.createdAt.size(), 20u);
    EXPECT_EQ(document.createdAt.back(), 'Z');
    EXPECT_TRUE(meshVerifySelfSigned(document));
    EXPECT_EQ(MeshNodeIdentityDocument::fromJSON(document.toJSON()).value(), document);

    struct Change {
        std::string name;
        void (*apply)(MeshNodeIdentityDocument&);
    };
    // The last case is still a true prefix of the fingerprint, so it shows that the node ID's
    // length is checked as well as its content.
    const Change changes[] = {
        { "label", [](MeshNodeIdentityDocument& d) { d.ownerLabel = "desk2"; } },
        { "capability", [](MeshNodeIdentityDocument& d) { d.capabilities = { "x" }; } },
        { "createdAt", [](MeshNodeIdentityDocument& d) { d.createdAt[3] = d.createdAt[3] == '0' ? '1' : '0'; } },
        { "version", [](MeshNodeIdentityDocument& d) { d.meshVersion = "2"; } },
        { "fingerprint in upper case",
            [](MeshNodeIdentityDocument& d) {
                // The hex still means the same bytes, but the check works on the text, so a change
                // of case is enough to fail.
                for (auto& c : d.fingerprint)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            } },
        { "31-digit node id", [](MeshNodeIdentityDocument& d) { d.nodeID.pop_back(); } },
        { "33-digit node id", [](MeshNodeIdentityDocument& d) { d.nodeID = d.fingerprint.substr(0, 33); } },
    };
    for (const auto& change : changes) {
        // Every change starts from a fresh copy of the valid document, so a failure has exactly
        // one cause.
        auto changed = document;
        change.apply(changed);
        EXPECT_FALSE(meshVerifySelfSigned(changed)) << change.name;
    }
    // Capabilities are joined unescaped: another split of the same characters verifies too.
    auto split = a.identity.generateIdentityDocument("desk", { "a,b", "c" });
    auto resplit = split;
    // Both lists join to "a,b,c", which gives the same signed text.
    resplit.capabilities = { "a", "b,c" };
    EXPECT_TRUE(meshVerifySelfSigned(resplit));

    // Before the identity is up, the document is empty and fails.
    kiv::test::TempDir folder;
    auto keys = keychain::Keychain::forDataDirectory(folder.path());
    notify::NotificationCenter notices;
    MeshRuntime fresh(*keys, folder.path() + "/mesh", notices, nullptr);
    // This runtime's identity was never initialised, so there is no key to sign with.
    auto unsignedDocument = fresh.identity().generateIdentityDocument("desk", {});
    EXPECT_EQ(unsignedDocument.signature, "");
    EXPECT_FALSE(meshVerifySelfSigned(unsignedDocument));
}

TEST(MeshHandshakeTexts, FrameTextSortsTheNoncesAndTheJointTextFollowsTheRoles)
{
    // Sorting lets both ends build the same text, whichever nonce each calls its own.
    EXPECT_EQ(MeshSignedFrame::canonicalBytes("bb", "aa", 1, "hash"), "kiv-mesh-frame-v1|aa|bb|1|hash");
    EXPECT_EQ(MeshSignedFrame::canonicalBytes("aa", "bb", 1, "hash"), MeshSignedFrame::canonicalBytes("bb", "aa", 1, "hash"));
    EXPECT_EQ(MeshHandshakeHello::canonicalBytes("n", "o", "k"), "kiv-mesh-handshake-v1|hello|n|o|k");
    EXPECT_EQ(MeshHandshakeAck::canonicalBytes("i", "r", "in", "rn", "ik", "rk"), "kiv-mesh-handshake-v1|joint|i|r|in|rn|ik|rk");
    // Swapping the roles changes the joint text, so a signature made as responder does not also
    // fit the reversed roles.
    EXPECT_NE(MeshHandshakeAck::canonicalBytes("r", "i", "rn", "in", "rk", "ik"), MeshHandshakeAck::canonicalBytes("i", "r", "in", "rn", "ik", "rk"));
}

TEST(MeshHandshakeMessages, AHelloAndItsAckVerifyAndEveryTamperingIsRefused)
{
    TestNode a;
    TestNode b;
    auto side = makeHello(a.identity);
    // Success yields the peer's ephemeral key as raw bytes, decoded from the hex in the hello.
    ASSERT_EQ(verifyHello(side.hello).value(), base::hexDecode(side.ephemeralHex).value());
    auto ack = answer(b.identity, side.hello);
    // The initiator passes in its own ID, nonce and key, which the ack does not repeat, so the
    // signature is checked against what it really sent.
    EXPECT_TRUE(verifyAck(ack, a.identity.nodeID(), side.hello.nonceHex, side.ephemeralHex));

    // What the responder refuses, with the error it names.
    struct Case {
        std::string name;
        void (*apply)(MeshHandshakeHello&);
        std::optional<MeshTransportError> expected; // none: a message that does not decode
    };
    // The expected errors show the order of the checks. A 62-digit key would also break the
    // signature, yet its length is what gets reported. The label is not covered by the hello's
    // signature, so that case fails on the document. The bar and the upper-case nonce are refused
    // as badly formed, before any text is built from them.
    const Case cases[] = {
        { "one hex digit of the signature", [](MeshHandshakeHello& h) { h.helloSignature = flipHexDigit(h.helloSignature, 10); },
            MeshTransportError::handshakeSignatureInvalid },
        { "one hex digit of the nonce", [](MeshHandshakeHello& h) { h.nonceHex = flipHexDigit(h.nonceHex, 5); },
            MeshTransportError::handshakeSignatureInvalid },
        { "a bar in the nonce", [](MeshHandshakeHello& h) { h.nonceHex[10] = '|'; }, std::nullopt },
        { "an upper-case nonce", [](MeshHandshakeHello& h) { h.nonceHex = std::string(64, 'A'); }, std::nullopt },
        { "a 31-byte ephemeral key", [](MeshHandshakeHello& h) { h.ephemeralPublicKeyHex.resize(62); }, MeshTransportError::ephemeralKeyInvalid },
        { "a changed document", [](MeshHandshakeHello& h) { h.identityDocument.ownerLabel = "someone else"; },
            MeshTransportError::identityDocumentInvalid },
    };
    for (const auto& c : cases) {
        auto hello = side.hello;
        c.apply(hello);
        auto verified = verifyHello(hello);
        ASSERT_FALSE(verified) << c.name;
        // An absent transport error is compared too, so a malformed message must not be reported
        // as one of the named handshake errors.
        EXPECT_EQ(verified.error().transport, c.expected) << c.name << ": " << verified.error().message;
    }

    // B's ack replayed into a second handshake of A, with a new nonce.
    auto second = makeHello(a.identity);
    // The old ack is signed over the first hello's nonce and ephemeral key. The second hello has
    // new ones, so the joint text differs.
    EXPECT_EQ(verifyAck(ack, a.identity.nodeID(), second.hello.nonceHex, second.ephemeralHex).error(), MeshTransportError::handshakeSignatureInvalid);
}

TEST(MeshHandshakeMessages, BodiesAreCheckedForTypeAndSizeBeforeDecoding)
{
    const auto hello = MeshTransportMessageType::hello;
    // A well-formed message of the wrong type is a handshake error, while an empty one or one with
    // type byte 7 already fails as a frame.
    EXPECT_EQ(readHandshakeBody(encodeMeshMessage(MeshTransportMessageType::complete, "{}"), hello).error(), MeshTransportError::malformedHandshake);
    EXPECT_EQ(readHandshakeBody("", hello).error(), MeshTransportError::malformedFrame);
    EXPECT_EQ(readHandshakeBody(std::string("\x07{}", 3), hello).error(), MeshTransportError::malformedFrame);
    // 16,385 bytes of a body that would not even parse: refused for size first.
    EXPECT_EQ(readHandshakeBody(encodeMeshMessage(hello, std::string(16385, '[')), hello).error(), MeshTransportError::payloadTooLarge);
    // The wrapping takes 8 characters, 6 before the filler and 2 after: 6 + 16376 + 2 = 16384.
    // That is the largest body accepted; one byte more is refused above.
    auto padded = std::string("{\"a\":\"") + std::string(16384 - 8, 'x') + "\"}";
    ASSERT_EQ(padded.size(), 16384u);
    EXPECT_TRUE(readHandshakeBody(encodeMeshMessage(hello, padded), hello));
    auto notJSON = readHandshakeBody(encodeMeshMessage(hello, "not json"), hello);
    EXPECT_TRUE(notJSON.error().isMalformedMessage());
    // One field alone is not enough, so decoding fails instead of filling in the rest.
    auto missing = MeshHandshakeHello::fromJSON(nlohmann::json { { "nonceHex", "00" } });
    EXPECT_FALSE(missing);
}

} // namespace
} // namespace kiv::mesh
