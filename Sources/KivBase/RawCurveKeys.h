#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The raw 32-byte key pairs of OpenSSL's two curves, Ed25519 for signing and
// X25519 for key agreement: one home for making a pair and deriving the
// public half, which the two primitives share.
namespace kiv::base {

inline constexpr std::size_t kRawCurveKeyBytes = 32;

struct RawKeyPair {
    std::string privateKey; // 32 raw bytes
    std::string publicKey; // 32 raw bytes
};

enum class Curve {
    ed25519,
    x25519,
};

// A fresh random pair; nothing when OpenSSL offers no such curve.
std::optional<RawKeyPair> generateRawKeyPair(Curve curve);

// The public half of a 32-byte private key; nothing for any other length or
// bytes OpenSSL does not take as a key.
std::optional<std::string> rawPublicKeyOf(Curve curve, std::string_view privateKey);

} // namespace kiv::base
