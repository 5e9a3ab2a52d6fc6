// The relay's messages, sealed envelopes between two real identities, and
// cutting envelopes into relay-forward pieces and joining them again.

#include "KivBase/Base64.h"
#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivMesh/Relay/RelayChunker.h"
#include "KivMesh/Relay/RelayWire.h"
#include "KivMesh/Relay/SealedEnvelope.h"
#include "RelayTestNode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>

namespace kiv::mesh {
namespace {

using meshtest::RelayTestNode;

// Checks frames, envelopes and pieces in memory, without a relay server. SealingKeys takes the
// private keys out of two nodes' in-memory stores, so the envelope tests can call the sealing
// primitive directly and claim a sender of their choice. The chunk and reassembly tests carry
// plain filler text in place of sealed boxes, which works because neither step opens what it
// carries. Chunk ids and the reassembler's clock come from the tests, so ids and ages are the same
// on each run.
TEST(RelayWire, DecodesWhatTheRelayAndPeersSendAndRefusesMistypedFields)
{
    auto plain = RelayAuthResultFrame::decode(R"({"kind":"relay-auth-result","ok":true})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->reason, std::nullopt);
    auto refused = RelayAuthResultFrame::decode(R"({"kind":"relay-auth-result","ok":false,"reason":"timestamp_skew"})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, "timestamp_skew");
    EXPECT_FALSE(RelayAuthResultFrame::decode(R"({"kind":"relay-auth-result","reason":"x"})"));

    // The text stops right after "ts": so that each check adds its own value and the closing
    // brace. A negative integer passes; a fraction and a number in quotes are refused.
    const std::string auth = R"({"kind":"relay-auth","node_id":"n","sign_pub":"p","nonce":"c","sig":"s","ts":)";
    EXPECT_TRUE(RelayAuthFrame::decode(auth + "-5}"));
    EXPECT_FALSE(RelayAuthFrame::decode(auth + "1.5}"));
    EXPECT_FALSE(RelayAuthFrame::decode(auth + "\"17\"}"));

    // Decoding does not compare the kind with the frame type: a forward frame carrying another
    // kind still decodes and keeps that kind, so whoever reads it has to look at the kind as well.
    auto other = RelayForwardFrame::decode(R"({"kind":"relay-auth-result","to":"b","ciphertext":"QQ=="})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, "relay-auth-result");
    EXPECT_FALSE(other->chunkID || other->chunkIndex || other->chunkTotal);
}

TEST(RelayWire, WritesChunkKeysOnlyForAPieceAndSignsTheDocumentedText)
{
    // Comparing the whole text pins the key order and shows that absent chunk fields are left out,
    // not written as null.
    EXPECT_EQ(RelayForwardFrame::make("b", "QQ==").encoded(), R"({"ciphertext":"QQ==","kind":"relay-forward","to":"b"})");
    auto piece = RelayForwardFrame::decode(RelayForwardFrame::make("b", "QQ==", "id", 1, 2).encoded());
    ASSERT_TRUE(piece);
    EXPECT_EQ(*piece, RelayForwardFrame::make("b", "QQ==", "id", 1, 2));
    // The signature covers this exact text, so a changed separator, order or prefix would break
    // signing in with a relay that builds the old one. Zero and negative times are written as
    // plain decimals.
    EXPECT_EQ(RelayAuthFrame::canonicalBytes("abc", 0, "ff"), "kiv-relay-auth-v1|abc|0|ff");
    EXPECT_EQ(RelayAuthFrame::canonicalBytes("abc", -12, "ff"), "kiv-relay-auth-v1|abc|-12|ff");
}

// Two nodes and the calls that seal from one to the other. The claimed sender is a parameter while
// the signing key is fixed, which lets a test make envelopes whose claim and signature disagree.
struct SealingKeys {
    RelayTestNode sender;
    RelayTestNode recipient;
    // Takes the node's mutex because the identity's key callbacks use the same map under it. at()
    // throws if the identity has stored nothing under this account.
    std::string senderPrivateHex() const
    {
        std::lock_guard lock(sender.mutex);
        return sender.keys.at("mesh.ed25519.private");
    }
    std::string recipientPrivateHex() const
    {
        std::lock_guard lock(recipient.mutex);
        return recipient.keys.at("mesh.x25519.lt.private");
    }
    SealedExpected<SealedEnvelope> seal(std::string_view payload, std::string_view fromNodeID, std::string_view fromPubHex) const
    {
        return SealedEnvelopeCrypto::seal(payload, recipient.keyAgreementKey(), recipient.nodeID(), fromNodeID, fromPubHex, senderPrivateHex());
    }
    // Opens with the recipient's own node id, whatever address the envelope carries, so a changed
    // address shows up as a failure.
    SealedExpected<SealedEnvelopeOpened> open(const SealedEnvelope& envelope) const
    {
        return SealedEnvelopeCrypto::open(envelope, recipientPrivateHex(), recipient.nodeID());
    }
};

TEST(SealedEnvelope, OnlyTheRecipientOpensItAndLearnsTheSender)
{
    SealingKeys keys;
    auto first = keys.seal("hello through the relay", keys.sender.nodeID(), keys.sender.identity.publicKeyHex());
    auto second = keys.seal("hello through the relay", keys.sender.nodeID(), keys.sender.identity.publicKeyHex());
    ASSERT_TRUE(first && second);
    // The same payload sealed twice gives different ciphertexts, so equal messages cannot be
    // matched by their envelopes.
    EXPECT_NE(first->ciphertext, second->ciphertext);
    EXPECT_EQ(first->to, keys.recipient.nodeID());

    // Same box under an upper-case address: the letter case of a node id must not decide whether
    // the envelope opens.
    SealedEnvelope upper { {}, first->ciphertext };
    for (char c : first->to)
        upper.to.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    for (const auto* envelope : { &*first, &*second, &upper }) {
        auto opened = keys.open(*envelope);
        ASSERT_TRUE(opened) << sealedEnvelopeErrorName(opened.error());
        EXPECT_EQ(*opened, (SealedEnvelopeOpened { keys.sender.nodeID(), keys.sender.identity.publicKeyHex(), "hello through the relay" }));
    }
    // The identity's own wrappers agree with the primitive.
    auto sealed = keys.sender.identity.sealEnvelope("via identity", keys.recipient.nodeID(), keys.recipient.keyAgreementKey());
    ASSERT_TRUE(sealed);
    EXPECT_EQ(keys.recipient.identity.openSealedEnvelope(*sealed)->payload, "via identity");
    EXPECT_FALSE(keys.sender.identity.openSealedEnvelope(*sealed));
}

TEST(SealedEnvelope, RefusesEachKindOfDamageWithItsOwnError)
{
    SealingKeys keys;
    const auto pub = keys.sender.identity.publicKeyHex();
    auto good = keys.seal("payload", keys.sender.nodeID(), pub);
    ASSERT_TRUE(good);
    auto blob = base::base64Decode(good->ciphertext).value();
    auto withBlob = [&](std::string bytes) { return SealedEnvelope { good->to, base::base64Encode(bytes) }; };
    auto flipped = blob;
    // Byte 40 lies behind the 32-byte ephemeral key at the front, so the key stays intact and the
    // damage is in what follows it.
    flipped[40] ^= 0x01;
    auto tagFlipped = blob;
    tagFlipped.back() ^= 0x01;
    RelayTestNode stranger;
    auto otherEphemeral = blob;
    // A well-formed key of the right length but from another node, so the failure comes from
    // decryption and not from parsing.
    otherEphemeral.replace(0, 32, base::hexDecode(stranger.keyAgreementKey()).value());

    // Signed correctly by the sender's key, but naming another node.
    auto impostor = keys.seal("payload", stranger.nodeID(), pub);
    // Signed by the sender's key while claiming the stranger's key.
    auto borrowedKey = keys.seal("payload", stranger.nodeID(), stranger.identity.publicKeyHex());
    // Sealing succeeds for both false claims, because it does not compare the claimed sender with
    // the signing key. The refusal has to come from opening.
    ASSERT_TRUE(impostor && borrowedKey);

    struct Case {
        const char* name;
        SealedEnvelope envelope;
        SealedEnvelopeError expected;
    };
    // The first three cases mark the length border: 32 bytes hold just the ephemeral key and count
    // as malformed, while one byte more gets as far as decryption and fails there. The last two
    // are encrypted correctly for the recipient, so they fail later, at the sender check.
    const Case cases[] = {
        { "32-byte blob", withBlob(blob.substr(0, 32)), SealedEnvelopeError::malformedEnvelope },
        { "33-byte blob", withBlob(blob.substr(0, 33)), SealedEnvelopeError::decryptionFailed },
        { "59-byte blob", withBlob(blob.substr(0, 59)), SealedEnvelopeError::decryptionFailed },
        { "not base64", { good->to, good->ciphertext + "\n" }, SealedEnvelopeError::malformedEnvelope },
        { "flipped ciphertext byte", withBlob(flipped), SealedEnvelopeError::decryptionFailed },
        { "flipped tag byte", withBlob(tagFlipped), SealedEnvelopeError::decryptionFailed },
        { "another ephemeral key", withBlob(otherEphemeral), SealedEnvelopeError::decryptionFailed },
        { "addressed to another node", { stranger.nodeID(), good->ciphertext }, SealedEnvelopeError::decryptionFailed },
        { "from is not the key's node", *impostor, SealedEnvelopeError::signatureInvalid },
        { "signature under another key", *borrowedKey, SealedEnvelopeError::signatureInvalid },
    };
    for (const auto& test : cases) {
        auto opened = keys.open(test.envelope);
        ASSERT_FALSE(opened) << test.name;
        EXPECT_EQ(opened.error(), test.expected) << test.name << ": " << sealedEnvelopeErrorName(opened.error());
    }

    const auto recipientKey = keys.recipient.keyAgreementKey();
    // Two ways to be too short: 62 digits decode to 31 bytes, and the 63 digits below are an odd
    // count that cannot be whole bytes.
    EXPECT_EQ(SealedEnvelopeCrypto::seal("p", recipientKey.substr(0, 62), "to", "from", pub, keys.senderPrivateHex()).error(),
        SealedEnvelopeError::malformedRecipientKey);
    EXPECT_EQ(SealedEnvelopeCrypto::seal("p", recipientKey.substr(1), "to", "from", pub, keys.senderPrivateHex()).error(),
        SealedEnvelopeError::malformedRecipientKey);
    // With a good recipient key the bad sender key is reported; with both bad, as in the next
    // check, the recipient key is reported first.
    EXPECT_EQ(SealedEnvelopeCrypto::seal("p", recipientKey, "to", "from", pub, "not hex").error(), SealedEnvelopeError::malformedSenderKey);
    EXPECT_EQ(SealedEnvelopeCrypto::seal("p", "zz", "to", "from", pub, "not hex").error(), SealedEnvelopeError::malformedRecipientKey);
}

SealedEnvelope envelopeOf(std::size_t characters) { return { "peer", std::string(characters, 'A') }; }

TEST(RelayChunker, CutsIntoPiecesOfSevenThousandSharingOneID)
{
    int asked = 0;
    // Counts its calls, which shows how often split asks for an id: not at all for an envelope
    // that fits in one frame, once for one that is cut.
    auto provider = [&] {
        ++asked;
        return std::string("chunk-") + std::to_string(asked);
    };
    auto whole = RelayChunker::split(envelopeOf(7000), provider);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_FALSE(whole[0].chunkID || whole[0].chunkIndex || whole[0].chunkTotal);
    EXPECT_EQ(asked, 0);

    auto two = RelayChunker::split(envelopeOf(7001), provider);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].ciphertext.size(), 7000u);
    EXPECT_EQ(two[1].ciphertext.size(), 1u);
    // Compares whole frames, so address, id, index and total are all checked. Both pieces must
    // carry "chunk-1"; asking for an id per piece would give the second "chunk-2".
    for (std::int64_t i = 0; i < 2; ++i)
        EXPECT_EQ(two[static_cast<std::size_t>(i)], RelayForwardFrame::make("peer", two[static_cast<std::size_t>(i)].ciphertext, "chunk-1", i, 2));
    // An exact multiple, 14000 = 2 x 7000, must not leave an empty third piece.
    EXPECT_EQ(RelayChunker::split(envelopeOf(14000), provider).size(), 2u);
    EXPECT_EQ(RelayChunker::randomChunkID().size(), 36u);
}

RelayForwardFrame piece(std::string id, std::int64_t index, std::int64_t total, std::string text)
{
    return RelayForwardFrame::make("peer", std::move(text), std::move(id), index, total);
}

TEST(RelayReassembler, JoinsPiecesInIndexOrderAndDropsRefusedEnvelopes)
{
    RelayReassembler reassembler;
    EXPECT_EQ(reassembler.feed(piece("a", 2, 3, "C")), std::nullopt);
    // Index 0 arrives twice. The repeat replaces the first text and does not count as another
    // piece: after 2, 0, 0 there are two of three, and index 1 completes "ABC" without the "x".
    EXPECT_EQ(reassembler.feed(piece("a", 0, 3, "x")), std::nullopt);
    EXPECT_EQ(reassembler.feed(piece("a", 0, 3, "A")), std::nullopt);
    EXPECT_EQ(reassembler.feed(piece("a", 1, 3, "B")), "ABC");
    EXPECT_TRUE(reassembler.pendingBuffers().empty());

    // A chunk id without index and total does not make a piece; the text comes back at once as a
    // whole envelope.
    auto unindexed = RelayForwardFrame::make("peer", "whole", "z");
    EXPECT_EQ(reassembler.feed(unindexed), "whole");

    // Each refused piece takes its partial envelope with it.
    const RelayForwardFrame refused[] = { piece("b", 0, 1025, "x"), piece("b", 2, 2, "x"), piece("b", -1, 2, "x"), piece("b", 1, 3, "x") };
    // The four frames carry too large a total, an index equal to the total, a negative index, and
    // a total of 3 where the first piece said 2. The partial envelope is set up anew each time,
    // since the frame before removed it.
    for (const auto& frame : refused) {
        ASSERT_EQ(reassembler.feed(piece("b", 0, 2, "first")), std::nullopt);
        EXPECT_EQ(reassembler.feed(frame), std::nullopt);
        EXPECT_TRUE(reassembler.pendingBuffers().empty()) << *frame.chunkIndex << "/" << *frame.chunkTotal;
    }
    // A later piece of that id starts afresh.
    EXPECT_EQ(reassembler.feed(piece("b", 1, 2, "2")), std::nullopt);
    EXPECT_EQ(reassembler.feed(piece("b", 0, 2, "1")), "12");
}

TEST(RelayReassembler, BoundsPartialEnvelopesByCountSizeAndAge)
{
    auto now = std::chrono::steady_clock::now();
    // Limits in order: 64 partial envelopes, 100 characters held, 30 seconds of age. The clock
    // reads `now` by reference, so the test moves time by changing that variable.
    RelayReassembler reassembler({ 64, 100, std::chrono::seconds(30) }, [&] { return now; });
    for (int i = 0; i < 65; ++i)
        reassembler.feed(piece("id" + std::to_string(i), 0, 2, "x"));
    auto pending = reassembler.pendingBuffers();
    ASSERT_EQ(pending.size(), 64u);
    // 65 envelopes of one character stay under the size limit, so the count alone pushes out the
    // oldest, id0. The list runs from oldest to newest.
    EXPECT_EQ(pending.front(), "id1");
    EXPECT_EQ(pending.back(), "id64");

    reassembler.reset();
    // Each text fits alone, but 60 + 60 = 120 is over 100, so the older envelope gives way to the
    // newer.
    reassembler.feed(piece("old", 0, 2, std::string(60, 'x')));
    reassembler.feed(piece("new", 0, 2, std::string(60, 'y')));
    EXPECT_EQ(reassembler.pendingBuffers(), std::vector<std::string> { "new" });

    // Exactly 30 seconds already counts as too old: "new" is gone once the next piece is fed.
    now += std::chrono::seconds(30);
    reassembler.feed(piece("later", 0, 2, "z"));
    EXPECT_EQ(reassembler.pendingBuffers(), std::vector<std::string> { "later" });
    // The first half has expired, so the second half finds nothing to join and completes nothing.
    EXPECT_EQ(reassembler.feed(piece("new", 1, 2, "y")), std::nullopt);
}

} // namespace
} // namespace kiv::mesh
