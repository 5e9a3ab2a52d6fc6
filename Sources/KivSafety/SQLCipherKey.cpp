#include "KivSafety/SQLCipherKey.h"

#include "KivKeychain/Keychain.h"

#include <openssl/rand.h>

#include <optional>
#include <string>

namespace kiv::safety::SQLCipherKey {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string lowerHex(std::string_view bytes)
{
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0F]);
    }
    return hex;
}

std::optional<std::vector<std::uint8_t>> fromLowerHex(std::string_view hex)
{
    auto digit = [](char c) -> int {
        const char* found = std::char_traits<char>::find(kHexDigits, 16, c);
        return found ? static_cast<int>(found - kHexDigits) : -1;
    };
    if (hex.size() != keyLength * 2)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < hex.size(); index += 2) {
        const int high = digit(hex[index]);
        const int low = digit(hex[index + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// The keychain layer keeps text, so the key is stored as lower-case hex. A
// stored value of any other form is reported, never replaced: replacing it
// would lock out every database encrypted with it.
Expected<std::optional<std::vector<std::uint8_t>>> readStoredKey(keychain::Keychain& keychain)
{
    Expected<std::optional<std::string>> stored = keychain.get(keychainService, keychainAccount);
    if (!stored)
        return fail("keychainReadFailed: the database key could not be read from the keychain (" + stored.error().message + ").");
    if (!*stored)
        return std::optional<std::vector<std::uint8_t>> {};
    std::optional<std::vector<std::uint8_t>> key = fromLowerHex(**stored);
    if (!key)
        return fail("keychainReadFailed: the keychain item \"" + std::string(keychainService) + "\" / \""
            + std::string(keychainAccount) + "\" does not hold a 32-byte key in hexadecimal; remove the item only if no "
            "database is encrypted with it.");
    return key;
}

} // namespace

Expected<std::vector<std::uint8_t>> loadOrGenerate(keychain::Keychain& keychain)
{
    if (std::optional<std::vector<std::uint8_t>> stored = KIV_TRY(readStoredKey(keychain)))
        return *stored;

    std::string generated(keyLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(generated.data()), static_cast<int>(generated.size())) != 1)
        return fail("randomBytesFailed: the system's random source gave no bytes for the database key; try again.");
    if (Expected<void> added = keychain.set(keychainService, keychainAccount, lowerHex(generated)); !added)
        return fail("keychainAddFailed: the database key could not be stored in the keychain (" + added.error().message + ").");

    // Another caller may have stored its key in between: what counts is the
    // key the keychain holds now.
    std::optional<std::vector<std::uint8_t>> stored = KIV_TRY(readStoredKey(keychain));
    if (!stored)
        return fail("keychainReadFailed: the database key was stored but cannot be read back from the keychain.");
    return *stored;
}

std::string pragmaKeyHex(const std::vector<std::uint8_t>& key)
{
    return "x'" + lowerHex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) + "'";
}

Expected<void> wipeStoredKey(keychain::Keychain& keychain)
{
    if (Expected<void> removed = keychain.remove(keychainService, keychainAccount); !removed)
        return fail("keychainDeleteFailed: the database key could not be removed from the keychain (" + removed.error().message + ").");
    return {};
}

} // namespace kiv::safety::SQLCipherKey
