#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kiv::mesh {

// A payload sealed to one node's long-term X25519 key: `ciphertext` is the
// standard base64 of ephemeral public key (32) ‖ AES-GCM nonce (12) ‖
// ciphertext ‖ tag (16). Inside, an Ed25519 signature names the sender.
struct SealedEnvelope {
    std::string to;
    std::string ciphertext;
    bool operator==(const SealedEnvelope&) const = default;
};

struct SealedEnvelopeOpened {
    std::string senderNodeID;
    std::string senderPubHex;
    std::string payload;
    bool operator==(const SealedEnvelopeOpened&) const = default;
};

enum class SealedEnvelopeError {
    malformedRecipientKey,
    malformedSenderKey,
    malformedEnvelope,
    decryptionFailed,
    signatureInvalid,
    cryptoUnavailable,
};

std::string_view sealedEnvelopeErrorName(SealedEnvelopeError error);

template <typename T>
using SealedExpected = std::expected<T, SealedEnvelopeError>;

namespace SealedEnvelopeCrypto {

inline constexpr std::string_view kdfInfo = "kiv-sealed-v1";

// A fresh ephemeral key for every envelope; no state is kept between calls.
SealedExpected<SealedEnvelope> seal(std::string_view payload, std::string_view recipientLongTermX25519PubHex,
    std::string_view recipientNodeID, std::string_view senderNodeID, std::string_view senderEd25519PubHex,
    std::string_view senderEd25519PrivHex);

// Proves that the holder of `from_pub`, whose node id `from` is, signed the
// payload; it does not say whether that node is known here.
SealedExpected<SealedEnvelopeOpened> open(const SealedEnvelope& envelope, std::string_view myLongTermX25519PrivHex, std::string_view myNodeID);

// What the sender signs: tag, node id, public key hex and the payload's
// SHA-256 in hex, joined by vertical bars.
std::string canonicalBytes(std::string_view senderNodeID, std::string_view senderPubHex, std::string_view payloadHashHex);

} // namespace SealedEnvelopeCrypto

} // namespace kiv::mesh
