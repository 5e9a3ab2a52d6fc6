#pragma once

#include "KivKeychain/Keychain.h"

#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <map>
#include <string>
#include <string_view>

namespace kiv::didodura {

enum class HandleError {
    tooShort,
    tooLong,
    invalidCharacter,
    leadingHyphen,
    trailingHyphen,
    consecutiveHyphens,
    reservedWord,
    reservedLengthTier,
    keychainWriteFailed,
    keychainReadFailed,
};

std::string_view description(HandleError error);

enum class ShortHandles { refuse, allow };

// The creator handle this user publishes under, validated here and kept in
// the Keychain. The claim is local: nothing is sent anywhere.
class HandleClaim {
public:
    static constexpr std::string_view kKeychainService = "ai.qavo.virurodo.handle";
    static constexpr std::string_view kClaimedHandleKey = "handle.claimed";
    static constexpr std::size_t kMinimumLength = 3;
    static constexpr std::size_t kMaximumLength = 20;

    explicit HandleClaim(keychain::Keychain& keychain);
    HandleClaim(const HandleClaim&) = delete;
    HandleClaim& operator=(const HandleClaim&) = delete;

    // The handle without one leading "@", or the first rule it breaks.
    static std::expected<std::string, HandleError> validate(std::string_view handle, ShortHandles shortHandles = ShortHandles::refuse);
    static bool isValid(std::string_view handle) { return validate(handle).has_value(); }
    // "@" + handle + "/" + module name, both validated.
    static std::expected<std::string, HandleError> modId(std::string_view handle, std::string_view modName);
    static const std::set<std::string, std::less<>>& reservedWords();

    std::expected<void, HandleError> claimLocally(std::string_view handle, ShortHandles shortHandles = ShortHandles::refuse);
    // Nothing when no handle is claimed or the item cannot be read.
    std::optional<std::string> claimedHandle();
    void clearLocalClaim();

private:
    std::optional<std::string> keychainGet(std::string_view account);
    bool keychainSet(std::string_view account, const std::string& value);
    void keychainDelete(std::string_view account);

    keychain::Keychain& m_keychain;
    std::mutex m_cacheLock;
    std::map<std::string, std::string, std::less<>> m_cache;
    std::set<std::string, std::less<>> m_cachedMisses;
};

} // namespace kiv::didodura
