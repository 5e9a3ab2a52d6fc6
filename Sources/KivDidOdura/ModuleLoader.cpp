/*
 * Keeps the table of installed modules in memory and in step with its index file. The calls that
 * read or change rows go through ensureLoaded, which on first use reads the file, merges its rows,
 * turns leftover loading flags into quarantine or crash flags and removes unowned package folders,
 * in that order. A Lock parameter means the caller already holds m_mutex; the mutex is not
 * recursive, so such a method must not lock it again. Row changes happen in m_index first and are
 * then written out as a whole by persistIndex. Shutdown works on a separate mutex, so waiting for
 * installs does not block the table.
 */
#include "KivDidOdura/ModuleLoader.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivModXPC/ModSubprocess.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

// A flag's name is this prefix, the module id and the suffix; recoverLoadingFlags cuts the id out
// from between the two.
constexpr std::string_view kLoadingPrefix = "loading-";
constexpr std::string_view kFlagSuffix = ".flag";

// The names of the folder's entries that are not hidden; none when it
// cannot be listed.
std::vector<fs::directory_entry> visibleEntries(const std::string& folder)
{
    // Entries are gathered before the caller sees them, so callers can delete files while walking
    // the result without disturbing a live directory iterator.
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error)
        return entries;
    for (const auto& entry : iterator) {
        if (!entry.path().filename().string().starts_with('.'))
            entries.push_back(entry);
    }
    return entries;
}

} // namespace

ModuleLoader::Environment ModuleLoader::Environment::fromEnvironment()
{
    std::error_code error;
    // On Linux this link points at the running executable. If it cannot be read, programPath stays
    // empty and resolveModhostBinary skips the search beside the program.
    auto program = fs::read_symlink("/proc/self/exe", error);
    return { .manifestPolicy = ManifestPolicy::fromEnvironment(),
        .build = BuildSettings::fromEnvironment(),
        .hostRoots = shadow::HostRootSearch::fromEnvironment(),
        .modhostBinary = modxpc::ModuleHosts::binaryVariable(),
        .programPath = error ? std::string() : program.string() };
}

// m_indexFile and m_builder are built from m_deps, not from the moved-from parameter. This relies
// on m_deps being declared before them in the class, because members are initialised in
// declaration order.
ModuleLoader::ModuleLoader(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_indexFile(m_deps.directories.indexFile(), m_deps.now)
    , m_builder(m_deps.environment.build)
{
}

ModuleLoader::~ModuleLoader()
{
    // Waits for running installs, which still use the members that are destroyed after this body.
    shutdown();
}

LoaderResult<ParsedManifest> ModuleLoader::readManifest(const std::string& path) const
{
    // The namespace qualifier is needed: inside the class the plain name finds this member first
    // and hides the free function.
    return didodura::readManifest(path, m_deps.environment.manifestPolicy);
}

std::optional<InstalledModule> ModuleLoader::freshlyInstalledEntry(const std::string&) const
{
    return std::nullopt;
}

// Works in two locked stages with the slow part between them. The row and the host are taken out
// under the lock, the host is stopped and the folder deleted without it, and the lock is taken
// again to drop the handle and write the index. If that write fails, the error is returned
// although the row is already gone from memory.
Expected<bool> ModuleLoader::uninstall(const Uuid& id)
{
    std::shared_ptr<modxpc::ModSubprocess> host;
    std::string shadowDir;
    {
        Lock lock(m_mutex);
        ensureLoaded(lock);
        auto row = m_index.find(id);
        if (row == m_index.end())
            return false;
        // Copied out because the row no longer exists after the erase.
        shadowDir = row->second.shadowPackageDir;
        m_index.erase(row);
        if (auto found = m_xpcSubprocesses.find(id); found != m_xpcSubprocesses.end()) {
            // This copy keeps the host object alive once its map entry is gone, so it can be
            // terminated after the lock is released.
            host = found->second;
            m_xpcSubprocesses.erase(found);
        }
    }
    if (host)
        host->terminate();
    // A folder that cannot be deleted does not fail the uninstall. No row names it any more, so
    // the orphan clean-up of a later start can pick it up.
    std::error_code ignored;
    fs::remove_all(shadowDir, ignored);
    Lock lock(m_mutex);
    // The library is never closed: code of it may still run.
    m_handles.erase(id);
    if (auto written = persistIndex(lock); !written)
        return std::unexpected(written.error());
    return true;
}

// Clears the mark and its reason in the row and writes the index; it does not load the module. A
// row that was not quarantined also answers true.
Expected<bool> ModuleLoader::unquarantine(const Uuid& id)
{
    Lock lock(m_mutex);
    ensureLoaded(lock);
    auto row = m_index.find(id);
    if (row == m_index.end())
        return false;
    row->second.quarantined = false;
    row->second.quarantineReason.reset();
    if (auto written = persistIndex(lock); !written)
        return std::unexpected(written.error());
    return true;
}

std::size_t ModuleLoader::handleCount() const
{
    Lock lock(m_mutex);
    return m_handles.size();
}

// Tells whether a host is recorded for the id, without asking that host if it still runs.
bool ModuleLoader::hasModuleHost(const Uuid& id) const
{
    Lock lock(m_mutex);
    return m_xpcSubprocesses.contains(id);
}

void ModuleLoader::shutdown()
{
    std::unique_lock lock(m_activityMutex);
    // Stays set for good, so a second call, such as the destructor's after an explicit shutdown,
    // only checks the count again.
    m_stopping = true;
    m_activityChanged.wait(lock, [this] { return m_activeInstalls == 0; });
}

void ModuleLoader::ensureLoadedNow()
{
    Lock lock(m_mutex);
    ensureLoaded(lock);
}

std::vector<std::string> ModuleLoader::discoverBundles(const std::string& folder, bool createIfMissing)
{
    if (createIfMissing)
        (void)base::createDirectories(folder);
    std::vector<std::string> manifests;
    for (const auto& entry : visibleEntries(folder)) {
        std::error_code error;
        auto manifest = entry.path() / "manifest.json";
        // Both calls take an error code and answer false on failure, so an unreadable entry is
        // passed over instead of throwing.
        if (entry.is_directory(error) && fs::exists(manifest, error))
            manifests.push_back(manifest.string());
    }
    return manifests;
}

std::vector<InstalledModule> ModuleLoader::installed()
{
    Lock lock(m_mutex);
    ensureLoaded(lock);
    return sortedRows(lock);
}

void ModuleLoader::prepare()
{
    Lock lock(m_mutex);
    ensureLoaded(lock);
}

std::vector<InstalledModule> ModuleLoader::sortedRows(const Lock&) const
{
    std::vector<InstalledModule> rows;
    for (const auto& [id, row] : m_index)
        rows.push_back(row);
    // Rows with equal times keep the map's id order, so the same table gives the same order each
    // time it is listed or written.
    std::stable_sort(rows.begin(), rows.end(), [](const InstalledModule& a, const InstalledModule& b) { return a.installedAt > b.installedAt; });
    return rows;
}

void ModuleLoader::ensureLoaded(const Lock& lock)
{
    if (m_loaded)
        return;
    // Set first, so a failed read is not retried in this process.
    m_loaded = true;
    (void)base::createDirectories(m_deps.directories.loadedModules);
    // Must come before the flags are read: flags are looked up by id, and merging may give rows
    // new ids.
    bool needsWrite = mergeRows(m_indexFile.read(), lock);
    // The call stands left of the || so that it runs even when merging already asked for a write.
    needsWrite = recoverLoadingFlags(lock) || needsWrite;
    // With no rows, each visible folder with a UUID name would count as unowned and be deleted, so
    // an empty index skips the clean-up.
    if (!m_index.empty())
        cleanupOrphanShadowDirs(lock);
    if (needsWrite)
        (void)persistIndex(lock);
}

// Keeps the newest row per bundle path and re-keys rows whose id does not
// match their path. Answers whether anything changed.
bool ModuleLoader::mergeRows(std::vector<InstalledModule> rows, const Lock&)
{
    bool changed = false;
    std::map<std::string, InstalledModule> byPath;
    // Remembers the paths in the order they were read, because the map sorts them.
    std::vector<std::string> order;
    for (auto& row : rows) {
        // Paths that differ only in letter case share a key: /mods/Clock and /mods/clock end up as
        // one row.
        auto key = text::lowercased(standardizedPath(row.bundleDir));
        auto held = byPath.find(key);
        if (held == byPath.end()) {
            order.push_back(key);
            byPath.emplace(key, std::move(row));
            continue;
        }
        changed = true;
        // On equal times the row read first stays.
        if (row.installedAt > held->second.installedAt)
            held->second = std::move(row);
    }
    for (const auto& key : order) {
        auto row = std::move(byPath.at(key));
        // The id is derived from the bundle path. A row with another id gets the package folder of
        // the derived id and goes back to unquarantined and in-process; its old folder becomes an
        // orphan unless another row names it.
        auto expected = deterministicID(row.bundleDir);
        if (expected != row.id) {
            changed = true;
            row.id = expected;
            row.shadowPackageDir = m_deps.directories.shadowPackageDir(expected);
            row.quarantined = false;
            row.quarantineReason.reset();
            row.loadMode = ModuleLoadMode::inProcess;
        }
        m_index.insert_or_assign(expected, std::move(row));
    }
    return changed;
}

// A loading flag that survived the last run names a module whose load never
// finished: its row is quarantined, or, without a row, its bundle path is
// blocked from installing again by a crash flag.
bool ModuleLoader::recoverLoadingFlags(const Lock&)
{
    bool changed = false;
    for (const auto& entry : visibleEntries(m_deps.directories.loadedModules)) {
        auto name = entry.path().filename().string();
        if (!name.starts_with(kLoadingPrefix) || !name.ends_with(kFlagSuffix) || name.size() < kLoadingPrefix.size() + kFlagSuffix.size())
            continue;
        // For a 49-character name, taking off 8 for the prefix and 5 for the suffix leaves the 36
        // characters of a UUID.
        auto middle = name.substr(kLoadingPrefix.size(), name.size() - kLoadingPrefix.size() - kFlagSuffix.size());
        if (auto id = Uuid::parse(middle)) {
            if (auto row = m_index.find(*id); row != m_index.end()) {
                row->second.quarantined = true;
                row->second.quarantineReason = std::string(kCrashedDuringLoad);
                changed = true;
            } else {
                (void)base::writeFileAtomically(m_deps.directories.crashFlag(*id), kCrashedBeforeIndexed);
            }
        }
        // The flag goes whether or not its name held a usable id, so one unfinished load is acted
        // on once and not at each start.
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
    return changed;
}

// Removes generated package folders that no row owns: UUID-named folders
// only, so nothing else a user put there is touched.
void ModuleLoader::cleanupOrphanShadowDirs(const Lock&)
{
    // Holds only the last path component of each package folder, as the entries below are compared
    // by name.
    std::set<std::string> known;
    for (const auto& [id, row] : m_index)
        known.insert(fs::path(row.shadowPackageDir).filename().string());
    for (const auto& entry : visibleEntries(m_deps.directories.loadedModules)) {
        std::error_code error;
        auto name = entry.path().filename().string();
        if (!entry.is_directory(error) || !Uuid::parse(name) || known.contains(name))
            continue;
        fs::remove_all(entry.path(), error);
    }
}

// Writes every row, newest first. The caller's lock is held during the write, so no other change
// can slip in between the copied rows and the file.
Expected<void> ModuleLoader::persistIndex(const Lock& lock)
{
    return m_indexFile.write(sortedRows(lock));
}

} // namespace kiv::didodura
