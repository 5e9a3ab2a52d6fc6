#pragma once

#include "KivBase/RawCurveKeys.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// X25519 key agreement over raw 32-byte keys.
namespace kiv::crypto::x25519 {

inline constexpr std::size_t kKeyBytes = base::kRawCurveKeyBytes;

using KeyPair = base::RawKeyPair;

// A fresh random pair; nothing when OpenSSL offers no X25519.
std::optional<KeyPair> generate();

// The public half of a 32-byte private key.
std::optional<std::string> publicKeyOf(std::string_view privateKey);

// The 32-byte shared secret; nothing for a key of the wrong length or a peer
// key of small order, whose secret would be all zeros.
std::optional<std::string> sharedSecret(std::string_view privateKey, std::string_view peerPublicKey);

} // namespace kiv::crypto::x25519
