/*
 * Seals a payload to a node's X25519 key and opens it again, with the sender's Ed25519 signature
 * inside the encrypted part. Sealing agrees a secret through a one-off key pair, derives an AES
 * key from it, signs the payload's hash and encrypts the lot as JSON. Opening repeats the
 * derivation from the recipient's side, then checks the signature and that the sender's node id
 * belongs to the signing key. Both directions share the salt, the signed text and the byte layout,
 * so changing one of them makes envelopes from unchanged nodes unreadable.
 */
#include "KivMesh/Relay/SealedEnvelope.h"

#include "KivBase/Base64.h"
#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivCrypto/AesGcm.h"
#include "KivCrypto/KeyDerivation.h"
#include "KivCrypto/X25519.h"
#include "KivMesh/MeshIdentity.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::mesh {

namespace {

// Also the place where the blob is split: the ephemeral key in front has a fixed size and so
// carries no length.
constexpr std::size_t kSealedKeyBytes = crypto::x25519::kKeyBytes;

std::unexpected<SealedEnvelopeError> sealFail(SealedEnvelopeError error) { return std::unexpected(error); }

// Salts the derivation with SHA-256 of both public keys, 64 bytes hashed to 32, which ties the AES
// key to this pair. The ephemeral key comes first on both sides; the reverse order would give
// another key.
std::optional<std::string> sealingKey(std::string_view sharedSecret, std::string_view ephemeralPublic, std::string_view recipientPublic)
{
    const auto digest = base::sha256(std::string(ephemeralPublic) + std::string(recipientPublic));
    const std::string salt(reinterpret_cast<const char*>(digest.data()), digest.size());
    return crypto::hkdfSha256(sharedSecret, salt, SealedEnvelopeCrypto::kdfInfo, crypto::aesgcm::kKeyBytes);
}

// Sender fields as the envelope claims them, unproven until open() has checked them. The payload
// is already decoded from base64.
struct Inner {
    std::string from;
    std::string fromPubHex;
    std::string signatureHex;
    std::string payload;
};

std::optional<Inner> decodeInner(std::string_view text)
{
    auto value = json::parse(text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto from = json::string(*value, "from");
    auto fromPub = json::string(*value, "from_pub");
    auto sig = json::string(*value, "sig");
    auto payload = json::string(*value, "payload");
    if (!from || !fromPub || !sig || !payload)
        return std::nullopt;
    // The payload may be arbitrary bytes, which a JSON string cannot hold, so it travels as
    // base64.
    auto bytes = base::base64Decode(*payload);
    if (!bytes)
        return std::nullopt;
    return Inner { std::move(*from), std::move(*fromPub), std::move(*sig), std::move(*bytes) };
}

} // namespace

std::string_view sealedEnvelopeErrorName(SealedEnvelopeError error)
{
    switch (error) {
    case SealedEnvelopeError::malformedRecipientKey: return "malformedRecipientKey";
    case SealedEnvelopeError::malformedSenderKey: return "malformedSenderKey";
    case SealedEnvelopeError::malformedEnvelope: return "malformedEnvelope";
    case SealedEnvelopeError::decryptionFailed: return "decryptionFailed";
    case SealedEnvelopeError::signatureInvalid: return "signatureInvalid";
    case SealedEnvelopeError::cryptoUnavailable: return "cryptoUnavailable";
    }
    return "unknown";
}

std::string SealedEnvelopeCrypto::canonicalBytes(std::string_view senderNodeID, std::string_view senderPubHex, std::string_view payloadHashHex)
{
    // The derivation label serves as the signature's tag too, so changing it alters both the AES
    // key and the signed text.
    return fmt::format("{}|{}|{}|{}", kdfInfo, senderNodeID, senderPubHex, payloadHashHex);
}

SealedExpected<SealedEnvelope> SealedEnvelopeCrypto::seal(std::string_view payload, std::string_view recipientLongTermX25519PubHex,
    std::string_view recipientNodeID, std::string_view senderNodeID, std::string_view senderEd25519PubHex,
    std::string_view senderEd25519PrivHex)
{
    const auto recipientPublic = MeshIdentity::hexToData(recipientLongTermX25519PubHex);
    if (!recipientPublic || recipientPublic->size() != kSealedKeyBytes)
        return sealFail(SealedEnvelopeError::malformedRecipientKey);
    // The private half is gone when this call returns, so the sender cannot open its own envelope
    // later.
    const auto ephemeral = crypto::x25519::generate();
    if (!ephemeral)
        return sealFail(SealedEnvelopeError::cryptoUnavailable);
    const auto shared = crypto::x25519::sharedSecret(ephemeral->privateKey, *recipientPublic);
    if (!shared)
        return sealFail(SealedEnvelopeError::cryptoUnavailable);
    const auto key = sealingKey(*shared, ephemeral->publicKey, *recipientPublic);
    if (!key)
        return sealFail(SealedEnvelopeError::cryptoUnavailable);

    // The hash covers the raw payload, not its base64 form; open() therefore hashes after
    // decoding.
    const auto signedText = canonicalBytes(senderNodeID, senderEd25519PubHex, base::sha256Hex(payload));
    const auto senderPrivate = MeshIdentity::hexToData(senderEd25519PrivHex);
    if (!senderPrivate)
        return sealFail(SealedEnvelopeError::malformedSenderKey);
    const auto signature = base::ed25519::sign(*senderPrivate, signedText);
    if (!signature)
        return sealFail(SealedEnvelopeError::malformedSenderKey);

    // Sender and signature go inside the encryption, so a relay sees the recipient but not who
    // signed.
    const json::Value inner { { "from", senderNodeID }, { "from_pub", senderEd25519PubHex }, { "sig", base::hexEncode(*signature) },
        { "payload", base::base64Encode(payload) } };
    // A failed dump shares this error, so cryptoUnavailable need not mean that a cipher failed.
    const auto innerText = json::checkedDump(inner);
    if (!innerText)
        return sealFail(SealedEnvelopeError::cryptoUnavailable);
    const auto box = crypto::aesgcm::seal(*key, *innerText);
    if (!box)
        return sealFail(SealedEnvelopeError::cryptoUnavailable);
    // An inner text of 100 bytes becomes 32 + 12 + 100 + 16 = 160 bytes, or 216 base64 characters.
    return SealedEnvelope { text::asciiLowercased(recipientNodeID), base::base64Encode(ephemeral->publicKey + *box) };
}

SealedExpected<SealedEnvelopeOpened> SealedEnvelopeCrypto::open(
    const SealedEnvelope& envelope, std::string_view myLongTermX25519PrivHex, std::string_view myNodeID)
{
    // Turns away an envelope for another node before any key work, with the same error as a failed
    // decryption.
    if (text::asciiLowercased(envelope.to) != text::asciiLowercased(myNodeID))
        return sealFail(SealedEnvelopeError::decryptionFailed);
    const auto myPrivate = MeshIdentity::hexToData(myLongTermX25519PrivHex);
    if (!myPrivate || myPrivate->size() != kSealedKeyBytes)
        return sealFail(SealedEnvelopeError::malformedRecipientKey);
    const auto blob = base::base64Decode(envelope.ciphertext);
    // At least one byte must follow the key. A blob of 33 bytes passes here and is left for the
    // AES-GCM step to refuse.
    if (!blob || blob->size() <= kSealedKeyBytes)
        return sealFail(SealedEnvelopeError::malformedEnvelope);
    // Both views point into the decoded blob, which must outlive them.
    const std::string_view ephemeralPublic = std::string_view(*blob).substr(0, kSealedKeyBytes);
    const std::string_view box = std::string_view(*blob).substr(kSealedKeyBytes);
    // The salt needs this node's public key, which the envelope does not carry, so it is worked
    // out from the private one.
    const auto myPublic = crypto::x25519::publicKeyOf(*myPrivate);
    if (!myPublic)
        return sealFail(SealedEnvelopeError::malformedRecipientKey);
    const auto shared = crypto::x25519::sharedSecret(*myPrivate, ephemeralPublic);
    if (!shared)
        return sealFail(SealedEnvelopeError::decryptionFailed);
    const auto key = sealingKey(*shared, ephemeralPublic, *myPublic);
    if (!key)
        return sealFail(SealedEnvelopeError::decryptionFailed);
    // Fails on a wrong key or an altered box; an altered ephemeral key ends here as well, since it
    // leads to a different AES key.
    const auto innerText = crypto::aesgcm::open(*key, box);
    if (!innerText)
        return sealFail(SealedEnvelopeError::decryptionFailed);
    auto inner = decodeInner(*innerText);
    if (!inner)
        return sealFail(SealedEnvelopeError::malformedEnvelope);

    // Uses the sender's id and key exactly as spelled in the envelope: lowercasing them first
    // would break a signature made over capitals.
    const auto signedText = canonicalBytes(inner->from, inner->fromPubHex, base::sha256Hex(inner->payload));
    if (!MeshIdentity::verify(signedText, inner->signatureHex, inner->fromPubHex))
        return sealFail(SealedEnvelopeError::signatureInvalid);
    // The signature was checked against a key the envelope itself supplied, so the claimed id must
    // also be the leading hex digits of that key's SHA-256. Without this, a node could sign with
    // its own key under another's id.
    const auto fromKey = MeshIdentity::hexToData(inner->fromPubHex).value_or("");
    const auto keyNodeID = base::sha256Hex(fromKey).substr(0, MeshIdentity::nodeIDLength);
    if (text::asciiLowercased(inner->from) != keyNodeID)
        return sealFail(SealedEnvelopeError::signatureInvalid);
    // The id is returned as the sender spelled it; compare it without regard to case.
    return SealedEnvelopeOpened { std::move(inner->from), std::move(inner->fromPubHex), std::move(inner->payload) };
}

} // namespace kiv::mesh
