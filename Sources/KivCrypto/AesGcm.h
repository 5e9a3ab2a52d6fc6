#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// AES-256-GCM in the combined form: nonce (12) ‖ ciphertext ‖ tag (16).
namespace kiv::crypto::aesgcm {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

// Seals under a fresh random nonce; nothing for a key that is not 32 bytes.
std::optional<std::string> seal(std::string_view key, std::string_view plaintext, std::string_view additionalData = {});

// The same with the nonce given, for callers that must reproduce a box.
std::optional<std::string> sealWithNonce(
    std::string_view key, std::string_view nonce, std::string_view plaintext, std::string_view additionalData = {});

// The plaintext; nothing when the box is too short, the key is wrong, or the
// tag does not authenticate the ciphertext and additional data.
std::optional<std::string> open(std::string_view key, std::string_view combined, std::string_view additionalData = {});

} // namespace kiv::crypto::aesgcm
