#include "KivSafety/SQLCipherKey.h"

#include "KivBase/Hash.h"
#include "KivKeychain/Keychain.h"

#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <string>

namespace kiv::safety::sqlcipherkey {

namespace {

std::optional<std::vector<std::uint8_t>> fromLowerHex(std::string_view hex)
{
    const auto isUpperCaseDigit = [](char c) { return c >= 'A' && c <= 'F'; };
    // Two digits per byte make 64 characters. Upper-case digits are refused here, since only the
    // form that loadOrGenerate writes counts as valid.
    if (hex.size() != keyLength * 2 || std::any_of(hex.begin(), hex.end(), isUpperCaseDigit))
        return std::nullopt;
    std::optional<std::string> bytes = base::hexDecode(hex);
    if (!bytes)
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The keychain layer keeps text, so the key is stored as lower-case hex. A
// stored value of any other form is reported, never replaced: replacing it
// would lock out every database encrypted with it.
Expected<std::optional<std::vector<std::uint8_t>>> readStoredKey(keychain::Keychain& keychain)
{
    Expected<std::optional<std::string>> stored = keychain.get(keychainService, keychainAccount);
    if (!stored)
        return fail("keychainReadFailed: the database key could not be read from the keychain (" + stored.error().message + ").");
    // No item is a success with an empty optional, kept apart from an error because it alone lets
    // loadOrGenerate create a key.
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
    // KIV_TRY hands a read error to the caller before anything is generated, so a keychain that
    // fails for a moment does not get its key overwritten.
    if (std::optional<std::vector<std::uint8_t>> stored = KIV_TRY(readStoredKey(keychain)))
        return *stored;

    std::string generated(keyLength, '\0');
    // RAND_bytes fills the string in place, so it must already have its full length. Only a result
    // of 1 means the bytes may be used.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(generated.data()), static_cast<int>(generated.size())) != 1)
        return fail("randomBytesFailed: the system's random source gave no bytes for the database key; try again.");
    if (Expected<void> added = keychain.set(keychainService, keychainAccount, base::hexEncode(generated)); !added)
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
    // The bytes 01 AB give x'01ab', and a 32-byte key gives 67 characters. The length is not
    // checked here, and the result reveals the key, so keep it out of logs.
    return "x'" + base::hexEncode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) + "'";
}

// The next loadOrGenerate creates a different key, so databases encrypted with the removed one can
// no longer be opened with what the keychain holds.
Expected<void> wipeStoredKey(keychain::Keychain& keychain)
{
    if (Expected<void> removed = keychain.remove(keychainService, keychainAccount); !removed)
        return fail("keychainDeleteFailed: the database key could not be removed from the keychain (" + removed.error().message + ").");
    return {};
}

} // namespace kiv::safety::sqlcipherkey
