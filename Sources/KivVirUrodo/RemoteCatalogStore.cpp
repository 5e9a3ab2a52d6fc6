/*
 * Fetches the public catalogue over HTTP, keeps a copy on disk and answers lookups from the one
 * held in memory. The cache is loaded at construction, so lookups can have answers before any
 * fetch. A refresh runs the request as background work that changes no member, then hands the
 * result to one step that decodes it and updates the state. A failed fetch or decode records a
 * message and leaves the previous catalogue in use. Lookups by id share one accessor, and handle
 * lookups read the bindings directly.
 */
#include "KivVirUrodo/RemoteCatalogStore.h"

#include "KivBase/Ascii.h"
#include "KivBase/Files.h"
#include "KivHttp/HttpClient.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <sys/stat.h>

namespace kiv::virurodo {

namespace {

// Never called out in this build; a release may name ids it withdrew.
bool isSuppressed(const std::string& id)
{
    (void)id;
    // An id answered with true would vanish from mod, from the lookups built on it and from the
    // curation.
    return false;
}

bool hasScheme(std::string_view address, std::string_view scheme)
{
    return address.size() > scheme.size() && base::equalsIgnoringAsciiCase(address.substr(0, scheme.size()), scheme);
}

} // namespace

RemoteCatalogStore::RemoteCatalogStore(Options options, const http::HttpClient& http, MainQueue& mainQueue)
    : m_options(std::move(options))
    , m_http(http)
    , m_observers(mainQueue)
    , m_work(mainQueue)
{
    loadCache();
}

// A cache over the fetch's cap or one that does not decode is left unused,
// and left where it is: the next good fetch replaces it.
void RemoteCatalogStore::loadCache()
{
    struct stat info {};
    // The size is checked before any reading, so an oversized file is never brought into memory.
    // Only a regular file is accepted.
    if (::stat(m_options.cacheFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxCatalogueBytes)
        return;
    auto bytes = base::readRegularFile(m_options.cacheFile);
    if (!bytes)
        return;
    if (auto decoded = decodeCatalog(*bytes))
        m_catalog = std::move(*decoded);
}

std::string RemoteCatalogStore::cacheBreakingAddress(std::string_view remoteURL, std::chrono::system_clock::time_point now)
{
    // Cuts off an existing query or fragment, so "catalog.json?x=1" at second 100 becomes
    // "catalog.json?_cb=100". When neither is present the position is npos and substr keeps the
    // whole address.
    auto end = remoteURL.find_first_of("?#");
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return fmt::format("{}?_cb={}", remoteURL.substr(0, end), seconds);
}

// The address is built before the work starts, so the clock is read at the call. `done` runs after
// apply on success and failure alike; the last fetch error tells which it was.
void RemoteCatalogStore::refresh(std::function<void()> done)
{
    auto address = cacheBreakingAddress(m_options.remoteURL, nowFrom(m_options.clock));
    m_work.run([this, address] { return fetch(address); },
        [this, done = std::move(done)](Fetched fetched) {
            apply(std::move(fetched));
            if (done)
                done();
        });
}

RemoteCatalogStore::Fetched RemoteCatalogStore::fetch(const std::string& address) const
{
    // Plain http passes only when the options allow it. Any other scheme is refused before a
    // request is made.
    bool https = hasScheme(address, "https://");
    if (!https && !(m_options.allowPlainHttp && hasScheme(address, "http://")))
        return { std::nullopt, "The catalogue address must be an https address." };
    http::RequestOptions options;
    // One limit serves all three timeouts. The absolute one also ends a transfer that trickles on
    // without ever being idle.
    options.connectTimeout = kFetchLimit;
    options.idleTimeout = kFetchLimit;
    options.absoluteTimeout = kFetchLimit;
    options.maxBodyBytes = kMaxCatalogueBytes;
    options.caFile = m_options.caFile;
    http::HttpRequest request;
    request.url = address;
    request.headers.set("Cache-Control", "no-cache");
    auto response = m_http.send(request, options);
    if (!response) {
        // Exceeding maxBodyBytes gets a short text of its own; other failures pass on the client's
        // message.
        if (response.error().kind == http::HttpErrorKind::tooLarge)
            return { std::nullopt, "catalogue too large" };
        return { std::nullopt, response.error().message };
    }
    // Anything but 200 is an error, other success codes included: 204 gives "HTTP 204".
    if (response->status != 200)
        return { std::nullopt, fmt::format("HTTP {}", response->status) };
    return { std::move(response->body), {} };
}

void RemoteCatalogStore::apply(Fetched fetched)
{
    // The presence of the bytes, not the error text, tells success from failure. m_lastFetchedAt
    // stays at the last good fetch.
    if (!fetched.bytes) {
        m_lastFetchError = std::move(fetched.error);
        m_observers.notify();
        return;
    }
    // The bytes are not moved, because the same ones are written to the cache below; the next
    // start then decodes what was decoded here.
    auto decoded = decodeCatalog(*fetched.bytes);
    if (!decoded) {
        m_lastFetchError = decoded.error().message;
        m_observers.notify();
        return;
    }
    // Reached only after a full decode. Pointers given out earlier by mod do not outlive this
    // assignment.
    m_catalog = std::move(*decoded);
    m_lastFetchedAt = nowFrom(m_options.clock);
    m_lastFetchError.reset();
    // A cache that cannot be written only costs the next start its catalogue.
    if (base::createDirectories(base::parentDirectory(m_options.cacheFile)))
        (void)base::writeFileAtomically(m_options.cacheFile, *fetched.bytes);
    // Notifies last, when the catalogue, the time and the cleared error already agree.
    m_observers.notify();
}

// Null stands for a suppressed id, an unknown one and a catalogue not yet loaded. The pointer
// leads into m_catalog, so use it at once and do not keep it across a refresh.
const CatalogMod* RemoteCatalogStore::mod(const std::string& id) const
{
    if (isSuppressed(id) || !m_catalog)
        return nullptr;
    auto found = m_catalog->mods.find(id);
    return found == m_catalog->mods.end() ? nullptr : &found->second;
}

std::optional<std::string> RemoteCatalogStore::displayName(const std::string& id) const
{
    const auto* entry = mod(id);
    return entry ? std::optional(entry->displayName) : std::nullopt;
}

std::optional<std::string> RemoteCatalogStore::icon(const std::string& id) const
{
    const auto* entry = mod(id);
    return entry ? std::optional(entry->icon) : std::nullopt;
}

std::optional<std::string> RemoteCatalogStore::status(const std::string& id) const
{
    const auto* entry = mod(id);
    return entry ? std::optional(entry->status) : std::nullopt;
}

std::optional<std::string> RemoteCatalogStore::description(const std::string& id) const
{
    const auto* entry = mod(id);
    return entry ? std::optional(entry->description) : std::nullopt;
}

std::vector<std::string> RemoteCatalogStore::curation() const
{
    std::vector<std::string> ids;
    if (!m_catalog)
        return ids;
    // Order and repetitions are kept as the catalogue gives them.
    std::ranges::copy_if(m_catalog->curation, std::back_inserter(ids), [](const std::string& id) { return !isSuppressed(id); });
    return ids;
}

std::optional<std::string> RemoteCatalogStore::pubkey(std::string_view handle) const
{
    // The bindings are keyed without the sign, so "@kiv" and "kiv" find the same one.
    if (handle.starts_with('@'))
        handle.remove_prefix(1);
    if (!m_catalog || !m_catalog->handles)
        return std::nullopt;
    auto found = m_catalog->handles->find(std::string(handle));
    return found == m_catalog->handles->end() ? std::nullopt : std::optional(found->second.pubkey);
}

std::optional<std::string> RemoteCatalogStore::handle(std::string_view pubkey) const
{
    if (!m_catalog || !m_catalog->handles)
        return std::nullopt;
    // The key must match exactly, letter case included. If it is bound to both "abc" and "kiv",
    // the first in map order is returned, "@abc".
    for (const auto& [handle, binding] : *m_catalog->handles) {
        if (binding.pubkey == pubkey)
            return "@" + handle;
    }
    return std::nullopt;
}

// False covers an unknown entry, a missing creator field and an unbound handle as well as a
// different key.
bool RemoteCatalogStore::handleBindingMatches(const std::string& id) const
{
    const auto* entry = mod(id);
    if (!entry || !entry->creatorHandle || !entry->creatorPubkey)
        return false;
    // Looks up from handle to key, so a key bound to several handles is still checked under the
    // one this entry names. Letter case is ignored in the comparison.
    auto bound = pubkey(*entry->creatorHandle);
    return bound && text::lowercased(*bound) == text::lowercased(*entry->creatorPubkey);
}

} // namespace kiv::virurodo
