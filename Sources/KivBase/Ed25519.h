#pragma once

#include "KivBase/RawCurveKeys.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Ed25519 over raw keys and signatures (bytes, not hex), through OpenSSL's
// EVP interface: the one home of the primitive for every signer in Kiv.
namespace kiv::base::ed25519 {

inline constexpr std::size_t kKeyBytes = kRawCurveKeyBytes;
inline constexpr std::size_t kSignatureBytes = 64;

using KeyPair = RawKeyPair;

// A fresh random pair; nothing when OpenSSL offers no Ed25519.
std::optional<KeyPair> generate();

// The public half of a 32-byte private key (its seed); nothing for any other
// length.
std::optional<std::string> publicKeyOf(std::string_view privateKey);

// The 64-byte signature; nothing when the private key is not 32 bytes that
// form a key, or signing fails.
std::optional<std::string> sign(std::string_view privateKey, std::string_view message);

// Every malformed input (wrong key or signature length, a key that is not a
// point) is simply "not valid".
bool verify(std::string_view publicKey, std::string_view signature, std::string_view message);

} // namespace kiv::base::ed25519
