/*
 * Keeps the API keys as one JSON text in a single keychain entry and falls back to the environment
 * for a name with no stored key. Lookups go through getAllAPIKeys, which turns the errors of
 * readAllAPIKeys into an empty map. Each thread remembers the last text it parsed and the last
 * answer of hasAPIKey; setAllAPIKeys raises a counter that makes the remembered answers stale.
 */
#include "KivConfig/KeychainManager.h"

#include "KivBase/Environment.h"
#include "KivBase/Json.h"
#include "KivKeychain/Keychain.h"

#include "KivBase/NlohmannJson.h"

#include <optional>

namespace kiv::config {

namespace {

// The first number is 1, so the zero in a fresh Remembered matches no manager. An address would
// not do as identity, since a new manager can be built where an old one was destroyed.
uint64_t nextManagerIdentity()
{
    static std::atomic<uint64_t> managers { 0 };
    return ++managers;
}

} // namespace

KeychainManager::KeychainManager(keychain::Keychain& keychain, Clock clock)
    : m_keychain(keychain)
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , m_identity(nextManagerIdentity())
{
}

bool KeychainManager::hasAPIKey(std::string_view name) const
{
    struct Remembered {
        uint64_t manager { 0 };
        uint64_t writes { 0 };
        std::chrono::steady_clock::time_point readAt {};
        std::string name;
        bool present { false };
    };
    // One slot per thread, for all managers and names: asking for two names in turn reads the
    // store each time.
    thread_local Remembered last;
    // Taken before the read: a write that ends during it leaves a count the
    // next call no longer matches.
    const uint64_t writes = m_writes.load(std::memory_order_acquire);
    const auto now = m_clock();
    // An answer exactly one second old is already read again. So is one dated after now, which an
    // injected clock that steps back can produce.
    if (last.manager == m_identity && last.writes == writes && last.name == name && now >= last.readAt
        && now - last.readAt < kOutsideWriteDelay)
        return last.present;
    const bool present = !getAPIKey(name).empty();
    last = { m_identity, writes, now, std::string(name), present };
    return present;
}

std::string KeychainManager::getAPIKey(CloudProvider provider) const
{
    return getAPIKey(keyName(provider));
}

std::string KeychainManager::getAPIKey(std::string_view name) const
{
    if (name.empty())
        return {};
    auto keys = getAllAPIKeys();
    // A key stored as empty text counts as missing and lets the environment answer.
    if (auto it = keys.find(std::string(name)); it != keys.end() && !it->second.empty())
        return it->second;
    std::string variable(name);
    return base::environmentValue(variable.c_str()).value_or(std::string());
}

std::string KeychainManager::keyPlace(std::string_view name) const
{
    auto keys = getAllAPIKeys();
    if (auto it = keys.find(std::string(name)); it != keys.end() && !it->second.empty())
        return std::string(kStoredKeysPlace);
    return "the " + std::string(name) + " variable of Kiv's environment";
}

std::map<std::string, std::string> KeychainManager::getAllAPIKeys() const
{
    auto keys = readAllAPIKeys();
    return keys ? std::move(*keys) : std::map<std::string, std::string> {};
}

Expected<std::map<std::string, std::string>> KeychainManager::readAllAPIKeys() const
{
    std::map<std::string, std::string> keys;
    auto stored = m_keychain.get(kService, kAccount);
    if (!stored)
        return fail("The stored API keys could not be read: " + stored.error().message);
    if (!stored->has_value())
        return keys;
    // The keys are asked for far more often than they change (the health
    // answer asks on every request): each thread keeps what the text it read
    // last parsed to.
    struct Parsed {
        std::string text;
        std::map<std::string, std::string> keys;
    };
    thread_local std::optional<Parsed> last;
    // This saves the parsing only; the keychain was still read above, so a change made elsewhere
    // is noticed at once.
    if (last && last->text == **stored)
        return last->keys;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so takes the error path below.
    auto parsed = nlohmann::json::parse(**stored, nullptr, false);
    if (!parsed.is_object())
        return fail("The stored API keys are damaged (not a dictionary); they were left as they are.");
    for (const auto& [name, value] : parsed.items()) {
        if (value.is_string())
            keys.emplace(name, value.get<std::string>());
    }
    // The text is moved out of `stored`, so this has to stay after its last use.
    last = Parsed { std::move(**stored), keys };
    return keys;
}

Expected<void> KeychainManager::setAllAPIKeys(const std::map<std::string, std::string>& keys)
{
    auto text = json::checkedDump(nlohmann::json(keys));
    if (!text)
        return fail("The API keys were not stored: a key name or key is not valid UTF-8.");
    auto stored = m_keychain.set(kService, kAccount, *text);
    // Counting before the write would let a reader pair the new count with the old keys and trust
    // them for up to a second. A failed write counts too and merely costs a fresh read.
    m_writes.fetch_add(1, std::memory_order_release);
    return stored;
}

} // namespace kiv::config
