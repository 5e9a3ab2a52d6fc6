#pragma once

#include "KivBase/BackgroundWork.h"
#include "KivBase/Subscription.h"
#include "KivVirUrodo/Catalog.h"
#include "KivVirUrodo/ChangeObservers.h"
#include "KivVirUrodo/StoreFile.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kiv::http {
class HttpClient;
}

namespace kiv::virurodo {

// The public catalogue as every copy reads it: fetched from the store site,
// the last good copy kept in a cache file (the received bytes unchanged) so
// the store has a catalogue at start without a network, and the per-module
// lookups over it. Main thread only; the fetch runs on a thread of its own
// and its result is applied on the main thread.
class RemoteCatalogStore {
public:
    static constexpr std::chrono::seconds kFetchLimit { 8 };
    static constexpr std::size_t kMaxCatalogueBytes = 4 * 1024 * 1024;
    static constexpr std::string_view kCacheFileName = "mod-catalog-cache.json";

    struct Options {
        std::string remoteURL;
        // The certificates the fetch trusts instead of the system's, when set.
        std::string caFile;
        // An http address is fetched only when the root allows it (a test's
        // local server); otherwise only https.
        bool allowPlainHttp { false };
        // The cache file: "mod-catalog-cache.json" in the "Kiv" folder.
        std::string cacheFile;
        WallClock clock;
    };

    RemoteCatalogStore(Options options, const http::HttpClient& http, MainQueue& mainQueue);
    RemoteCatalogStore(const RemoteCatalogStore&) = delete;
    RemoteCatalogStore& operator=(const RemoteCatalogStore&) = delete;

    const std::optional<Catalog>& catalog() const { return m_catalog; }
    // When the last fetch of this run succeeded; absent until one does.
    std::optional<std::chrono::system_clock::time_point> lastFetchedAt() const { return m_lastFetchedAt; }
    // The last failed fetch's text ("HTTP 404", the transport's text, the
    // decoder's); absent after a success and before any fetch.
    const std::optional<std::string>& lastFetchError() const { return m_lastFetchError; }
    const std::string& remoteURL() const { return m_options.remoteURL; }
    const std::string& cacheFile() const { return m_options.cacheFile; }

    // Fetches the catalogue; `done` runs on the main thread once the result
    // is applied. Overlapping fetches each apply their own result.
    void refresh(std::function<void()> done = {});
    // Called on the main thread after each change of the three members above.
    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

    std::optional<std::string> displayName(const std::string& id) const;
    std::optional<std::string> icon(const std::string& id) const;
    std::optional<std::string> status(const std::string& id) const;
    std::optional<std::string> description(const std::string& id) const;
    const CatalogMod* mod(const std::string& id) const;
    std::vector<std::string> curation() const;
    // The key bound to a handle, written with or without its "@".
    std::optional<std::string> pubkey(std::string_view handle) const;
    // "@" and a handle bound to exactly this key.
    std::optional<std::string> handle(std::string_view pubkey) const;
    // Whether the entry's handle is bound to the entry's key, letter case aside.
    bool handleBindingMatches(const std::string& id) const;

    // `remoteURL` with its whole query replaced by "_cb=<unix seconds>".
    static std::string cacheBreakingAddress(std::string_view remoteURL, std::chrono::system_clock::time_point now);

private:
    struct Fetched {
        std::optional<std::string> bytes;
        std::string error;
    };

    void loadCache();
    Fetched fetch(const std::string& address) const;
    void apply(Fetched fetched);

    Options m_options;
    const http::HttpClient& m_http;
    std::optional<Catalog> m_catalog;
    std::optional<std::chrono::system_clock::time_point> m_lastFetchedAt;
    std::optional<std::string> m_lastFetchError;
    ChangeObservers m_observers;
    // Last: its threads end before the members they use.
    base::BackgroundWork m_work;
};

} // namespace kiv::virurodo
