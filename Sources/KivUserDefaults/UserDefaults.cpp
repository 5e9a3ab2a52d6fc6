/*
 * Keeps settings as JSON objects in files and lets handles on one path share a single in-memory
 * store. A handle asks storeFor for its store, then forwards typed reads to lookup and writes to
 * change. A write is checked, applied under the value lock, saved under that same lock and
 * announced only after the lock is released. Stored values and registered defaults share one
 * mutex, while the observer list has its own and each observer has a third, so callbacks can call
 * back into the domain. A damaged file stays in place until the first save moves it aside.
 */
#include "KivUserDefaults/UserDefaults.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace kiv::defaults {

namespace {

constexpr mode_t kSettingsFileMode = 0600;
constexpr mode_t kSettingsFolderMode = 0700;
constexpr std::string_view kCorruptSuffix = ".corrupt";
// Enough numbered ".corrupt" names for any real history of broken files.
constexpr int kMaxCorruptCopies = 1000;


} // namespace

// Walks arrays and objects recursively, so a NaN or infinity nested anywhere inside is found. For
// an object the loop visits the member values, not the keys. Empty containers, strings, booleans,
// integers and null pass.
bool holdsOnlyFiniteNumbers(const nlohmann::json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (!value.is_structured())
        return true;
    for (const auto& element : value) {
        if (!holdsOnlyFiniteNumbers(element))
            return false;
    }
    return true;
}

// Refuses what the file cannot hold faithfully, before anything changes:
// text that is not UTF-8 cannot be written at all, and a non-finite number
// would come back as null.
Expected<void> checkStorable(std::string_view key, const nlohmann::json& value)
{
    // The key goes first because the later messages quote it, and by then it is known to be valid
    // text.
    if (!json::checkedDump(nlohmann::json(std::string(key))))
        return fail("A setting was not stored: its key is not valid UTF-8.");
    if (!holdsOnlyFiniteNumbers(value))
        return fail("The setting " + std::string(key) + " was not stored: a settings value must be a finite number.");
    if (!json::checkedDump(value))
        return fail("The setting " + std::string(key) + " was not stored: its text is not valid UTF-8.");
    return {};
}

namespace detail {

// One observer of a domain. Its lock is held while it runs, so ending it
// waits for a call on another thread; it is recursive so that an observer
// may end itself.
struct DomainObserver {
    // Empty means that the observer hears changes of every key.
    std::optional<std::string> key;
    UserDefaults::ChangeObserver callback;
    std::recursive_mutex running;
    // Read and written only with `running` held. It stops a call from an announcement that copied
    // the observer list before this observer was removed from it.
    bool ended { false };
};

// The shared state of one settings file.
class DomainStore {
public:
    explicit DomainStore(std::string path)
        : m_path(std::move(path))
    {
        load();
    }

    const std::string& path() const { return m_path; }

    // Returns a copy, so the caller can use it without the lock. A stored value hides the
    // registered one even when its type is not what the caller wants: with "yes" stored and true
    // registered, boolForKey answers false.
    std::optional<nlohmann::json> lookup(std::string_view key) const
    {
        std::lock_guard lock(m_mutex);
        std::string name(key);
        if (auto it = m_values.find(name); it != m_values.end())
            return *it;
        if (auto it = m_registered.find(name); it != m_registered.end())
            return *it;
        return std::nullopt;
    }

    // A null value means removal. A refused value changes nothing and is not announced. After a
    // failed save the new value stays in memory, and because each save writes the whole object,
    // the next successful one includes it.
    Expected<void> change(std::string_view key, const nlohmann::json& value)
    {
        KIV_TRY(checkStorable(key, value));
        std::string name(key);
        // Stays a success when there is nothing to save.
        Expected<void> saved;
        {
            std::lock_guard lock(m_mutex);
            // Removing a key the file does not hold leaves it as it is: no
            // rewrite, no wait for the disk.
            const bool unchanged = value.is_null() && !m_values.contains(name);
            if (value.is_null())
                m_values.erase(name);
            else
                m_values[name] = value;
            if (!unchanged)
                saved = save();
        }
        // Runs after the lock's block has ended: the mutex is not recursive, so an observer that
        // read a setting would otherwise block on its own thread. Removing an absent key is
        // announced too.
        announce(name);
        return saved;
    }

    Subscription observe(std::optional<std::string> key, UserDefaults::ChangeObserver callback)
    {
        auto observer = std::make_shared<DomainObserver>();
        observer->key = std::move(key);
        observer->callback = std::move(callback);
        {
            std::lock_guard lock(m_observersMutex);
            m_observers.push_back(observer);
        }
        // The closure holds a plain `this`, so whoever keeps the subscription must keep the store
        // alive as well; the UserDefaults wrappers do that.
        return Subscription([this, weak = std::weak_ptr<DomainObserver>(observer)] {
            auto observer = weak.lock();
            if (!observer)
                return;
            {
                // The list lock is released before waiting for `running`. Holding both could
                // deadlock with a callback on another thread that is adding or ending a
                // subscription.
                std::lock_guard lock(m_observersMutex);
                std::erase(m_observers, observer);
            }
            std::lock_guard running(observer->running);
            observer->ended = true;
        });
    }

    // Merges key by key: registering {"a":1,"b":2} and then {"b":3} leaves a at 1 and b at 3.
    // Nothing is saved or announced.
    void registerDefaults(const nlohmann::json& defaults)
    {
        if (!defaults.is_object())
            return;
        std::lock_guard lock(m_mutex);
        for (const auto& [key, value] : defaults.items())
            m_registered[key] = value;
    }

    nlohmann::json values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    // Outside the value lock, so an observer may read or write the domain.
    void announce(const std::string& key)
    {
        std::vector<std::shared_ptr<DomainObserver>> observers;
        {
            std::lock_guard lock(m_observersMutex);
            // The copy lets callbacks add or end subscriptions during the loop, and its shared
            // pointers keep an observer alive while it ends itself. One added during the loop
            // first hears the next change.
            observers = m_observers;
        }
        for (const auto& observer : observers) {
            if (observer->key && *observer->key != key)
                continue;
            // One observer never runs on two threads at once. On the same thread it can be entered
            // again, so an observer that writes the key it watches must have a condition that
            // stops it.
            std::lock_guard running(observer->running);
            if (!observer->ended)
                observer->callback(key);
        }
    }

    void load()
    {
        // A missing file is an ordinary empty domain, with no warning and nothing to move aside.
        if (!base::fileExists(m_path))
            return;
        auto contents = base::readFile(m_path);
        if (!contents) {
            setAsideOnFirstWrite("it could not be read: " + contents.error().message);
            return;
        }
        // With exceptions turned off, a syntax error gives a discarded value. Valid JSON such as
        // [1] is refused as well, since lookups need an object.
        auto parsed = nlohmann::json::parse(*contents, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            setAsideOnFirstWrite("it does not hold a JSON object");
            return;
        }
        m_values = std::move(parsed);
    }

    void setAsideOnFirstWrite(const std::string& reason)
    {
        m_unusableFileOnDisk = true;
        base::KIVLog::warn("Ignoring the settings in " + m_path + " because " + reason + "; it will be kept beside it with the suffix "
                + std::string(kCorruptSuffix) + " before new settings are saved.",
            "UserDefaults");
    }

    Expected<void> moveUnusableFileAside()
    {
        std::string target = m_path + std::string(kCorruptSuffix);
        // Looks for a free name because rename would replace an existing file. For a.json it tries
        // a.json.corrupt, then a.json.corrupt.1, and so on up to a.json.corrupt.1000.
        for (int copy = 1; base::fileExists(target); ++copy) {
            if (copy > kMaxCorruptCopies)
                return fail("Could not keep the unreadable settings file " + m_path + ": too many earlier copies; remove old " + std::string(kCorruptSuffix) + " files.");
            target = m_path + std::string(kCorruptSuffix) + "." + std::to_string(copy);
        }
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return std::unexpected(systemError("rename", m_path));
        // Cleared only after the rename succeeds; until then each save tries the move again and
        // stops before overwriting the old contents.
        m_unusableFileOnDisk = false;
        return {};
    }

    // The caller must hold m_mutex. The damaged file has to be moved before the write, which would
    // replace it.
    Expected<void> save()
    {
        KIV_TRY(base::createDirectories(base::parentDirectory(m_path), kSettingsFolderMode));
        if (m_unusableFileOnDisk)
            KIV_TRY(moveUnusableFileAside());
        return base::writeFileAtomically(m_path, m_values.dump(2) + "\n", kSettingsFileMode);
    }

    const std::string m_path;
    mutable std::mutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
    nlohmann::json m_registered = nlohmann::json::object();
    bool m_unusableFileOnDisk { false };
    std::mutex m_observersMutex;
    std::vector<std::shared_ptr<DomainObserver>> m_observers;
};

} // namespace detail

namespace {

// Decides whether storeFor keeps a reference of its own in addition to those of the handles.
enum class Lifetime {
    whileHandlesExist,
    process,
};

// Every domain open in the process, by file path, so that handles share
// state. The standard domain and suites stay open for the life of the
// process (and with them their registration domains); a domain opened by
// path is closed when its last handle goes, and read afresh when reopened.
std::shared_ptr<detail::DomainStore> storeFor(const std::string& path, Lifetime lifetime)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<detail::DomainStore>> open;
    static std::vector<std::shared_ptr<detail::DomainStore>> pinned;
    // Held while a new store loads, so two threads opening one path cannot each build a separate
    // copy.
    std::lock_guard lock(mutex);
    auto store = open[path].lock();
    if (!store) {
        store = std::make_shared<detail::DomainStore>(path);
        open[path] = store;
    }
    // A store first opened by path becomes permanent once a suite asks for it. The search keeps it
    // from being pinned twice.
    if (lifetime == Lifetime::process && std::find(pinned.begin(), pinned.end(), store) == pinned.end())
        pinned.push_back(store);
    return store;
}

} // namespace

UserDefaults::UserDefaults(const std::string& filePath)
    : m_store(storeFor(filePath, Lifetime::whileHandlesExist))
{
}

UserDefaults::UserDefaults(std::shared_ptr<detail::DomainStore> store)
    : m_store(std::move(store))
{
}

std::string UserDefaults::filePathForDomain(std::string_view name)
{
    return base::kivConfigDirectory() + "/" + base::safeFileName(name) + ".json";
}

UserDefaults UserDefaults::standard()
{
    return suite(kStandardDomain);
}

UserDefaults UserDefaults::suite(std::string_view name)
{
    return UserDefaults(storeFor(filePathForDomain(name), Lifetime::process));
}

const std::string& UserDefaults::filePath() const
{
    return m_store->path();
}

bool UserDefaults::boolForKey(std::string_view key) const
{
    auto value = m_store->lookup(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // Any nonzero number counts as true, 0.5 included; strings are not interpreted.
    if (value->is_number())
        return value->get<double>() != 0;
    return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const
{
    auto value = m_store->lookup(key);
    if (!value)
        return 0;
    // Integers are tested before floats so that large ones do not pass through a double, which
    // cannot hold 9007199254740993 exactly.
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    // The fraction is dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (value->is_number_float())
        return static_cast<std::int64_t>(value->get<double>());
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const
{
    auto value = m_store->lookup(key);
    if (!value)
        return 0.0;
    if (value->is_number())
        return value->get<double>();
    if (value->is_boolean())
        return value->get<bool>() ? 1.0 : 0.0;
    return 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    auto value = m_store->lookup(key);
    // Other types are not converted, so a stored 42 gives nothing rather than "42".
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const
{
    auto value = m_store->lookup(key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : *value) {
        // One element of another type rejects the whole array: ["a", 1] gives nothing, while []
        // gives an empty vector.
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::optional<nlohmann::json> UserDefaults::dictionaryForKey(std::string_view key) const
{
    auto value = m_store->lookup(key);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

std::optional<nlohmann::json> UserDefaults::objectForKey(std::string_view key) const
{
    return m_store->lookup(key);
}

Expected<void> UserDefaults::setBool(std::string_view key, bool value)
{
    return m_store->change(key, value);
}

Expected<void> UserDefaults::setInteger(std::string_view key, std::int64_t value)
{
    return m_store->change(key, value);
}

Expected<void> UserDefaults::setDouble(std::string_view key, double value)
{
    // NaN and infinities come back as an error from checkStorable, with the old value left in
    // place.
    return m_store->change(key, value);
}

Expected<void> UserDefaults::setString(std::string_view key, std::string_view value)
{
    return m_store->change(key, std::string(value));
}

Expected<void> UserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& value)
{
    return m_store->change(key, value);
}

Expected<void> UserDefaults::setObject(std::string_view key, const nlohmann::json& value)
{
    return m_store->change(key, value);
}

Expected<void> UserDefaults::removeObject(std::string_view key)
{
    // Becomes a JSON null, which change treats as removal; a registered default for the key then
    // shows through again.
    return m_store->change(key, nullptr);
}

void UserDefaults::registerDefaults(const nlohmann::json& defaults)
{
    m_store->registerDefaults(defaults);
}

// The subscription keeps the domain open, so it may outlive every handle.
Subscription UserDefaults::observeChanges(ChangeObserver observer)
{
    auto subscription = m_store->observe(std::nullopt, std::move(observer));
    // Capturing the store keeps the `this` inside the inner subscription valid when reset runs. It
    // also means that reopening the path while a subscription lives finds the same store instead
    // of reading the file again.
    return Subscription([store = m_store, inner = std::make_shared<Subscription>(std::move(subscription))] { inner->reset(); });
}

Subscription UserDefaults::observeKey(std::string_view key, std::function<void()> observer)
{
    // The store compares keys before calling, so the callback can ignore its argument.
    auto subscription = m_store->observe(std::string(key), [observer = std::move(observer)](const std::string&) { observer(); });
    return Subscription([store = m_store, inner = std::make_shared<Subscription>(std::move(subscription))] { inner->reset(); });
}

} // namespace kiv::defaults
