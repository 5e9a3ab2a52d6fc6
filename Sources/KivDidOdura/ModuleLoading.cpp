/*
 * Brings a built module into use, either by opening its library in this process and calling its
 * entry function, or by starting a module host and registering proxy apps for what the host
 * reports. Both ways fill the app catalogue under m_loadMutex and compare its ids before and
 * after, which is how new apps are credited to a module. Where both mutexes are held, m_loadMutex
 * is taken first and m_mutex inside it; the reverse order could deadlock. Handles, hosts and added
 * ids are stored under m_mutex, which is not held while entry() or a host call runs. invokeXPC
 * later looks up the stored host and forwards calls to it.
 */
#include "KivDidOdura/ModuleLoader.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivDidOdura/XPCProxyApp.h"
#include "KivModXPC/ModSubprocess.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivProcess/Executable.h"

#include <fmt/format.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;
using Kind = LoaderError::Kind;
using EntryPoint = std::int32_t (*)();

// The "list-apps" reply: an array of objects whose values are all strings,
// or nothing.
std::optional<std::vector<json::Value>> appEntries(const std::string& reply)
{
    auto parsed = json::parse(reply);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<json::Value> entries;
    for (const auto& element : *parsed) {
        if (!element.is_object())
            return std::nullopt;
        // One value of another type rejects the whole reply: a good first object followed by
        // {"id":7} gives nothing, not a list of one. An empty array is valid and gives an empty
        // list.
        for (const auto& [key, value] : element.items()) {
            if (!value.is_string())
                return std::nullopt;
        }
        entries.push_back(element);
    }
    return entries;
}

} // namespace

void ModuleLoader::trace(const Uuid& id, std::string_view message) const
{
    if (m_deps.trace)
        m_deps.trace->append("ReloadAll", id.text() + ": " + std::string(message));
}

// The loading flag stays on disk unless the entry returns 0, so a load that
// takes the process down is recognised at the next start.
LoaderResult<void> ModuleLoader::dlopenAndCallEntryPoint(const std::string& dylibPath, const Uuid& id)
{
    // Held until the method returns, entry() included. A module's entry must therefore not start
    // another load on the same thread, as the mutex is not recursive.
    std::lock_guard oneLoad(m_loadMutex);
    (void)base::createDirectories(m_deps.directories.loadedModules);
    (void)base::writeFileAtomically(m_deps.directories.loadingFlag(id), "loading");
    // Checked before dlopen because opening a library already runs its initialisers. The flag is
    // written earlier still, so a crash in an initialiser leaves it behind too.
    if (hasQuarantineXattr(dylibPath)) {
        return loaderFailure(Kind::dlopenFailed, "refusing to dlopen quarantined dylib " + fs::path(dylibPath).filename().string()
                + " — clear com.apple.quarantine via `xattr -d com.apple.quarantine <path>` after independently verifying the bundle's source");
    }
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
    // keeps the library's symbols out of later lookups, so several modules can export the same
    // entry name.
    void* handle = ::dlopen(dylibPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = ::dlerror();
        return loaderFailure(Kind::dlopenFailed, reason ? reason : "(dlerror returned null)");
    }
    auto symbol = std::string(language::kEntrySymbol);
    auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, symbol.c_str()));
    if (!entry) {
        ::dlclose(handle);
        return loaderFailure(Kind::entryPointMissing, symbol);
    }
    trace(id, "about to call entry()");
    auto before = catalogIDs();
    auto status = entry();
    // The library stays open after a failed entry, because threads or callbacks it started may
    // still point into its code. The handle is not recorded.
    if (status != 0) {
        trace(id, fmt::format("entry() returned non-zero rc={}", status));
        return std::unexpected(LoaderError::entryPointFailed(status));
    }
    trace(id, "entry() returned OK (registration handled by module's kiv_module_main)");
    std::error_code ignored;
    fs::remove(m_deps.directories.loadingFlag(id), ignored);
    // Must run before the lock below, since recordAddedApps takes m_mutex itself and would
    // deadlock under it.
    recordAddedApps(id, before);
    Lock lock(m_mutex);
    m_handles.insert_or_assign(id, handle);
    return {};
}

// Without a registry the list is empty both before and after a load, so no added apps are
// recorded.
std::vector<std::string> ModuleLoader::catalogIDs() const
{
    std::vector<std::string> ids;
    if (!m_deps.appRegistry)
        return ids;
    for (const auto& app : m_deps.appRegistry->catalog())
        ids.push_back(app->id());
    return ids;
}

// With a, b before and a, c, b, d now, the list becomes c, d. It replaces the one from an earlier
// load, so a reload whose app ids are all still in the catalogue records an empty list.
void ModuleLoader::recordAddedApps(const Uuid& id, const std::vector<std::string>& before)
{
    std::vector<std::string> added;
    for (auto& appId : catalogIDs()) {
        if (std::find(before.begin(), before.end(), appId) == before.end())
            added.push_back(std::move(appId));
    }
    Lock lock(m_mutex);
    m_addedApps.insert_or_assign(id, std::move(added));
}

// Returns a copy, so the result stays valid after the lock is released. An unknown id looks the
// same as a load that added nothing.
std::vector<std::string> ModuleLoader::appsAddedByLoad(const Uuid& id) const
{
    Lock lock(m_mutex);
    auto found = m_addedApps.find(id);
    return found == m_addedApps.end() ? std::vector<std::string> {} : found->second;
}

Expected<std::string> ModuleLoader::resolveModhostBinary() const
{
    const auto& environment = m_deps.environment;
    // A configured path that is not an executable file is no error by itself; the search goes on
    // beside the program. For /opt/kiv/bin/kiv that is /opt/kiv/bin/kiv-modhost.
    if (environment.modhostBinary && process::isExecutableFile(*environment.modhostBinary))
        return *environment.modhostBinary;
    if (!environment.programPath.empty()) {
        auto beside = (fs::path(environment.programPath).parent_path() / "kiv-modhost").string();
        if (process::isExecutableFile(beside))
            return beside;
    }
    return fail(std::string(kModhostNotFound));
}

LoaderResult<void> ModuleLoader::spawnXPCSubprocess(const Uuid& id, const std::string& dylibPath)
{
    auto binary = resolveModhostBinary();
    if (!binary)
        return loaderFailure(Kind::other, binary.error().message);
    if (!m_deps.moduleHosts)
        return loaderFailure(Kind::dlopenFailed, "xpc spawn: no module hosts in this program");
    auto started = m_deps.moduleHosts->start(id.text(), dylibPath, *binary);
    if (!started)
        return loaderFailure(Kind::dlopenFailed, "xpc spawn: " + started.error().description());
    std::shared_ptr<modxpc::ModSubprocess> earlier;
    {
        Lock lock(m_mutex);
        // For a first start this creates an empty slot, so the exchange yields null and nothing is
        // terminated below.
        auto& slot = m_xpcSubprocesses[id];
        earlier = std::exchange(slot, *started);
    }
    // A host started earlier for this id must not run on without an entry.
    if (earlier)
        earlier->terminate();
    // Taken only after the host has started, so a slow start does not hold up other loads.
    std::lock_guard oneLoad(m_loadMutex);
    auto before = catalogIDs();
    registerXPCProxies(*started);
    recordAddedApps(id, before);
    return {};
}

// Has no way to report failure: a failed call, a malformed reply or a lack of registry registers
// nothing, and spawnXPCSubprocess still succeeds.
void ModuleLoader::registerXPCProxies(const std::shared_ptr<modxpc::ModSubprocess>& subprocess) const
{
    auto reply = subprocess->invoke("list-apps", "");
    if (!reply)
        return;
    auto entries = appEntries(*reply);
    if (!entries || !m_deps.appRegistry)
        return;
    for (const auto& entry : *entries) {
        auto id = json::stringIfPresent(entry, "id");
        auto displayName = json::stringIfPresent(entry, "displayName");
        // Skips just this entry, unlike a value that is not a string, for which appEntries drops
        // the whole reply.
        if (!id || !displayName)
            continue;
        auto icon = json::stringIfPresent(entry, "icon").value_or(std::string(XPCProxyApp::kDefaultIcon));
        m_deps.appRegistry->registerApp(std::make_shared<XPCProxyApp>(*id, *displayName, icon, false, subprocess));
    }
}

Expected<std::string> ModuleLoader::invokeXPC(const Uuid& id, const std::string& channel, const std::string& payload)
{
    std::shared_ptr<modxpc::ModSubprocess> host;
    {
        Lock lock(m_mutex);
        ensureLoaded(lock);
        auto row = m_index.find(id);
        if (row == m_index.end())
            return fail("no module with id " + id.text());
        if (row->second.loadMode == ModuleLoadMode::inProcess)
            return fail(LoaderError::make(Kind::dlopenFailed, "module " + row->second.targetAppId + " is not in XPC mode (load_mode = in-process)")
                            .description());
        auto found = m_xpcSubprocesses.find(id);
        if (found == m_xpcSubprocesses.end())
            return fail(LoaderError::make(Kind::dlopenFailed, "module " + row->second.targetAppId + " has no live XPC subprocess (host restart needed?)")
                            .description());
        // The copied pointer keeps the host object alive if an uninstall removes its entry during
        // the call.
        host = found->second;
    }
    // Runs without m_mutex, so a slow module does not block other calls on the loader.
    auto reply = host->invoke(channel, payload);
    if (!reply)
        return fail(reply.error().description());
    return *reply;
}

} // namespace kiv::didodura
