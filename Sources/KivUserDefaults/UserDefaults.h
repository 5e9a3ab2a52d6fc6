#pragma once

#include "KivBase/Error.h"
#include "KivBase/Subscription.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {

namespace detail {
class DomainStore;
}

// A handle on one settings domain, kept as one JSON object in one file. All
// live handles on the same file in a process share one in-memory copy, so a
// value set through one is read through every other at once. The standard
// domain and suites stay loaded for the life of the process; a domain opened
// by path is loaded again from its file once all its handles are gone. Each change rewrites
// the file atomically. Reads consult the stored values first, then the
// registration domain (registerDefaults), then the platform's default for the
// type (false, 0, 0.0, or nothing).
//
// A file that cannot be read or parsed is reported once on standard error and
// treated as empty; before the first write replaces it, it is renamed to
// "<file>.corrupt" so its contents are never lost.
//
// Observers hear every set and remove made through any handle on the same
// file, synchronously on the thread that made it, after the value changed
// (whether or not the save then failed). Registered defaults are not changes.
class UserDefaults {
public:
    // The program's own domain; a suite of this name is the standard domain.
    static constexpr std::string_view kStandardDomain = "ai.qavo.Kiv";

    // A handle on the settings file at `filePath`.
    explicit UserDefaults(const std::string& filePath);

    // The standard domain: <kivConfigDirectory>/ai.qavo.Kiv.json.
    static UserDefaults standard();

    // A named suite: <kivConfigDirectory>/<name>.json. Characters that could
    // leave the folder are encoded in the file name.
    static UserDefaults suite(std::string_view name);

    // The file a domain of that name lives in.
    static std::string filePathForDomain(std::string_view name);

    const std::string& filePath() const;

    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
    std::optional<nlohmann::json> dictionaryForKey(std::string_view key) const;
    // The raw stored (or registered) value, whatever its type.
    std::optional<nlohmann::json> objectForKey(std::string_view key) const;

    // Setters change the shared in-memory copy at once and then save the
    // domain; a failed save is returned, and the next change tries again.
    Expected<void> setBool(std::string_view key, bool value);
    Expected<void> setInteger(std::string_view key, std::int64_t value);
    Expected<void> setDouble(std::string_view key, double value);
    Expected<void> setString(std::string_view key, std::string_view value);
    Expected<void> setStringArray(std::string_view key, const std::vector<std::string>& value);
    // Any JSON value; a null value removes the key.
    Expected<void> setObject(std::string_view key, const nlohmann::json& value);
    Expected<void> removeObject(std::string_view key);

    // Values answered for keys the domain does not store. Not saved; merged
    // over earlier registrations. Anything but a JSON object is ignored.
    void registerDefaults(const nlohmann::json& defaults);

    // Called with the key after each set or remove of any key. Dropping the
    // subscription unregisters the observer; once that returns, the observer
    // is not running on another thread and is never called again.
    using ChangeObserver = std::function<void(const std::string& key)>;
    [[nodiscard]] Subscription observeChanges(ChangeObserver observer);
    // The same for one key only.
    [[nodiscard]] Subscription observeKey(std::string_view key, std::function<void()> observer);

private:
    explicit UserDefaults(std::shared_ptr<detail::DomainStore> store);

    std::shared_ptr<detail::DomainStore> m_store;
};

} // namespace kiv::defaults
