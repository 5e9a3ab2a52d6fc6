/*
 * Checks creator handles against a fixed list of rules and keeps the accepted one in the Keychain
 * behind an in-memory cache. A claim passes through validation first, then replaces the stored
 * item, then updates the cache; reads try the cache before the Keychain. The cache remembers
 * values and also misses, both guarded by one mutex that is not held during Keychain calls.
 */
#include "KivDidOdura/HandleClaim.h"

#include "KivBase/Ascii.h"
#include "KivText/Text.h"

namespace kiv::didodura {

std::string_view description(HandleError error)
{
    switch (error) {
    case HandleError::tooShort:
        return "Handle must be at least 3 characters";
    case HandleError::tooLong:
        return "Handle must be 20 characters or fewer";
    case HandleError::invalidCharacter:
        return "Handle may only contain lowercase letters, digits, and hyphens";
    case HandleError::leadingHyphen:
        return "Handle cannot start with a hyphen";
    case HandleError::trailingHyphen:
        return "Handle cannot end with a hyphen";
    case HandleError::consecutiveHyphens:
        return "Handle cannot contain two hyphens in a row";
    case HandleError::reservedWord:
        return "That handle is reserved";
    case HandleError::reservedLengthTier:
        return "1- and 2-letter handles are reserved; use 3+ characters";
    case HandleError::keychainWriteFailed:
        return "Failed to persist claimed handle in the keychain";
    case HandleError::keychainReadFailed:
        return "Failed to read claimed handle from the keychain";
    }
    return "";
}

HandleClaim::HandleClaim(keychain::Keychain& keychain)
    : m_keychain(keychain)
{
}

const std::set<std::string, std::less<>>& HandleClaim::reservedWords()
{
    // The transparent comparator lets a string_view be looked up without building a string. The
    // set is built on first use and shared afterwards.
    static const std::set<std::string, std::less<>> words {
        "kiv", "admin", "system", "core", "mod", "mods", "official", "store", "catalog", "registry", "root", "support",
        "help", "contact", "abuse", "security", "apple", "google", "claude", "anthropic", "openai", "microsoft", "meta",
        "facebook", "amazon", "aws", "deepseek", "elevenlabs", "ollama", "disney", "netflix", "spotify", "nike", "tesla",
        "particle", "particles", "vovuvirodi", "kairos", "zuz", "lattice", "mesh", "zuraziru", "drevn", "kolgar", "lex",
        "mark", "lock",
    };
    return words;
}

// The checks run in a fixed order and the first failure is returned, so the order decides which
// message a user sees: "ab--" reports the trailing hyphen, not the doubled one.
std::expected<std::string, HandleError> HandleClaim::validate(std::string_view handle, ShortHandles shortHandles)
{
    // Only one "@" is dropped: "@ana" becomes "ana", while "@@ana" keeps an "@" and ends as
    // invalidCharacter.
    if (handle.starts_with('@'))
        handle.remove_prefix(1);
    auto length = text::characterCount(handle);
    // Has to come before front() and back() below, which are undefined on an empty view. A lone
    // "@" ends here too.
    if (length == 0)
        return std::unexpected(HandleError::tooShort);
    // With the default setting "ab" is refused here; with ShortHandles::allow it goes on to the
    // remaining checks.
    if (length < kMinimumLength && shortHandles == ShortHandles::refuse)
        return std::unexpected(HandleError::reservedLengthTier);
    if (length > kMaximumLength)
        return std::unexpected(HandleError::tooLong);
    if (handle.front() == '-')
        return std::unexpected(HandleError::leadingHyphen);
    if (handle.back() == '-')
        return std::unexpected(HandleError::trailingHyphen);
    if (handle.find("--") != std::string_view::npos)
        return std::unexpected(HandleError::consecutiveHyphens);
    // Any byte outside ASCII belongs to a character outside the allowed set.
    for (char byte : handle) {
        // Uppercase is refused, not folded: "Ana" is an invalidCharacter.
        bool allowed = base::isAsciiLower(byte) || base::isAsciiDigit(byte) || byte == '-';
        if (!allowed)
            return std::unexpected(HandleError::invalidCharacter);
    }
    // Compares the whole handle, so "admin" is refused but "admin1" passes.
    if (reservedWords().contains(handle))
        return std::unexpected(HandleError::reservedWord);
    return std::string(handle);
}

// Both parts go through the same rules with short handles refused, so a module name also loses one
// leading "@" and cannot be a reserved word. For example "@ana" and "clock" give "@ana/clock".
std::expected<std::string, HandleError> HandleClaim::modId(std::string_view handle, std::string_view modName)
{
    auto owner = validate(handle);
    if (!owner)
        return std::unexpected(owner.error());
    auto name = validate(modName);
    if (!name)
        return std::unexpected(name.error());
    return "@" + *owner + "/" + *name;
}

// An invalid handle returns before the Keychain is touched, so an earlier claim stays in place.
std::expected<void, HandleError> HandleClaim::claimLocally(std::string_view handle, ShortHandles shortHandles)
{
    auto valid = validate(handle, shortHandles);
    if (!valid)
        return std::unexpected(valid.error());
    if (!keychainSet(kClaimedHandleKey, *valid))
        return std::unexpected(HandleError::keychainWriteFailed);
    return {};
}

std::optional<std::string> HandleClaim::claimedHandle()
{
    return keychainGet(kClaimedHandleKey);
}

void HandleClaim::clearLocalClaim()
{
    keychainDelete(kClaimedHandleKey);
}

// The lock is dropped around the Keychain read, so two threads may both miss and both read; each
// then records its result under the lock.
std::optional<std::string> HandleClaim::keychainGet(std::string_view account)
{
    {
        std::lock_guard lock(m_cacheLock);
        if (auto cached = m_cache.find(account); cached != m_cache.end())
            return cached->second;
        if (m_cachedMisses.contains(account))
            return std::nullopt;
    }
    auto stored = m_keychain.get(kKeychainService, account);
    std::lock_guard lock(m_cacheLock);
    // A failed read, an absent item and text that is not UTF-8 all end as a remembered miss. Later
    // calls answer nothing without asking the Keychain until this account is set or deleted
    // through this object.
    if (stored && *stored && text::isValidUtf8(**stored)) {
        m_cache.insert_or_assign(std::string(account), **stored);
        m_cachedMisses.erase(std::string(account));
        return **stored;
    }
    m_cachedMisses.insert(std::string(account));
    return std::nullopt;
}

// The old item goes first, as a replace: a refused store leaves no claim.
bool HandleClaim::keychainSet(std::string_view account, const std::string& value)
{
    keychainDelete(account);
    if (!m_keychain.set(kKeychainService, account, value))
        return false;
    // The cache is filled only after the store succeeded, so it does not hold a value the Keychain
    // refused.
    std::lock_guard lock(m_cacheLock);
    m_cache.insert_or_assign(std::string(account), value);
    m_cachedMisses.erase(std::string(account));
    return true;
}

// Drops the remembered miss as well as the value, so the next read goes to the Keychain again.
void HandleClaim::keychainDelete(std::string_view account)
{
    {
        std::lock_guard lock(m_cacheLock);
        if (auto cached = m_cache.find(account); cached != m_cache.end())
            m_cache.erase(cached);
        if (auto miss = m_cachedMisses.find(account); miss != m_cachedMisses.end())
            m_cachedMisses.erase(miss);
    }
    (void)m_keychain.remove(kKeychainService, account);
}

} // namespace kiv::didodura
