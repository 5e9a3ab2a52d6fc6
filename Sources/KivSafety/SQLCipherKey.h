#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::keychain {
class Keychain;
}

// The master key for encrypted databases: 32 random bytes kept in the
// keychain layer (as lower-case hex text, since the layer keeps text), never
// cached here and never logged.
namespace kiv::safety::sqlcipherkey {

inline constexpr std::string_view keychainService = "ai.qavo.Kiv.sqlcipher";
inline constexpr std::string_view keychainAccount = "master.v1";
inline constexpr std::size_t keyLength = 32;

// Error texts begin with the failure's name: "randomBytesFailed",
// "keychainAddFailed", "keychainReadFailed" or "keychainDeleteFailed".
// The stored key, or a new one stored first. Ends with the bytes the
// keychain holds, never with bytes it did not keep. Make the first call from
// one place before any database is opened with the key.
Expected<std::vector<std::uint8_t>> loadOrGenerate(keychain::Keychain& keychain);
// "x'" + lower-case hexadecimal + "'", the raw-key form of the key pragma.
std::string pragmaKeyHex(const std::vector<std::uint8_t>& key);
// Removing a key that is not there is success.
Expected<void> wipeStoredKey(keychain::Keychain& keychain);

} // namespace kiv::safety::sqlcipherkey
