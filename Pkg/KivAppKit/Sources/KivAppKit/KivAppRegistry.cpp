/*
 * Keeps which apps are registered, which are installed and how the dock orders them, saving the
 * last two as JSON id lists. Registration fills a catalogue in memory; the installed set and dock
 * order are read from disk on first need, after which memory leads and changes are written back.
 * Catalogue and installed set are independent, so an id may be in one without the other, and the
 * dock listing joins them. One non-recursive mutex guards this state and is released while app
 * hooks and module storage moves run. Installing, uninstalling and reordering queue a notice for
 * the main queue.
 */
#include "KivAppKit/KivAppRegistry.h"

#include "KivBase/KIVLog.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace kiv::appkit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstalledFileName = "installed_apps.json";
// dockOrderFile() and adoptEarlierRegistryFiles() both build their path from this name, so an
// adopted dock order lands where the registry reads it.
constexpr const char* kDockOrderFileName = "dock_order.json";

bool contains(const std::vector<std::string>& list, const std::string& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

bool isDefault(const std::string& id)
{
    return contains(KivAppRegistry::defaultDockOrderIDs(), id);
}

// A missing, unreadable or malformed file reads as empty.
std::vector<std::string> readIdList(const std::string& path)
{
    if (path.empty() || !base::fileExists(path))
        return {};
    auto text = base::readFile(path);
    if (!text)
        return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array())
        return {};
    std::vector<std::string> ids;
    for (const auto& element : *parsed) {
        // One bad element discards the whole list: ["a", 1] reads as empty, not as "a".
        if (!element.is_string())
            return {};
        ids.push_back(element.get<std::string>());
    }
    return ids;
}

// Write failures leave the in-memory state as changed.
void writeIdList(const std::string& path, const std::vector<std::string>& ids)
{
    if (path.empty())
        return;
    if (!base::createDirectories(base::parentDirectory(path)))
        return;
    (void)base::writeFileAtomically(path, json::dump(json::Value(ids)));
}

// Colons become hyphens so the stamp can serve as a folder name: a time of 12:30:05 turns into
// 12-30-05. Every stamp changes the same way, so sorting by name still sorts by time.
std::string archiveStamp()
{
    auto stamp = time::iso8601(time::Clock::now());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp;
}

// The main queue of a process that has no main thread of its own: the
// change notices it would carry have no listener there.
class NoMainQueue final : public MainQueue {
public:
    void post(Task) override { }
    bool isMainThread() const override { return false; }
};

// Not owned: the installed registry must outlive its use through shared(), or be withdrawn with
// setShared(nullptr) first.
std::atomic<KivAppRegistry*> g_shared { nullptr };

} // namespace

KivAppRegistry& KivAppRegistry::shared()
{
    if (auto* installed = g_shared.load())
        return *installed;
    // Built on the first call that finds no installed registry, then reused. The queue and centre
    // are declared before the registry because it keeps references to both, and statics are
    // destroyed in reverse order. The empty paths turn off file access and storage moves.
    static NoMainQueue noMainQueue;
    static notify::NotificationCenter unheard;
    static KivAppRegistry processLocal(KivAppRegistryPaths {}, unheard, noMainQueue);
    return processLocal;
}

void KivAppRegistry::setShared(KivAppRegistry* registry)
{
    g_shared.store(registry);
}

const char* rawValue(AppVisibility visibility)
{
    switch (visibility) {
    case AppVisibility::isPublic:
        return "public";
    case AppVisibility::isPrivate:
        return "private";
    case AppVisibility::comingSoon:
        return "comingSoon";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new enumerator lacks a case.
    return "public";
}

void adoptEarlierRegistryFiles(const std::string& earlierFolder, const KivAppRegistryPaths& paths)
{
    // An existing installed file means the registry has already saved here, and copying over it
    // would undo the user's later changes.
    if (paths.installedFile.empty() || base::fileExists(paths.installedFile))
        return;
    auto folder = base::parentDirectory(paths.installedFile);
    if (folder == earlierFolder)
        return;
    // The dock order goes first: a copy cut short leaves no installed file,
    // so the next launch tries again.
    const std::pair<std::string, std::string> copies[] {
        { earlierFolder + "/" + kDockOrderFileName, folder + "/" + kDockOrderFileName },
        { earlierFolder + "/" + kInstalledFileName, paths.installedFile },
    };
    for (const auto& [from, to] : copies) {
        auto earlier = base::readFile(from);
        // An earlier file that is absent or unreadable is skipped without a warning, as on a first
        // launch.
        if (!earlier)
            continue;
        if (!base::createDirectories(folder) || !base::writeFileAtomically(to, *earlier))
            base::KIVLog::warn("could not copy " + from + " to " + to + "; the apps start from the defaults", "KivAppRegistry");
    }
}

const std::vector<std::string>& KivAppRegistry::defaultDockOrderIDs()
{
    static const std::vector<std::string> ids {
        "ai.qavo.apps.canvas",
        "kiv.memory",
        "kiv.agents",
        "kiv.chats",
        "ai.qavo.apps.creations",
        "kiv.virurodo",
        "kiv.activity",
        "kiv.models",
        "ai.qavo.apps.knowledge-wiki",
        "kiv.settings",
    };
    return ids;
}

KivAppRegistry::KivAppRegistry(KivAppRegistryPaths paths, notify::NotificationCenter& center, MainQueue& mainQueue)
    : m_paths(std::move(paths))
    , m_center(center)
    , m_mainQueue(mainQueue)
{
}

// The Lock parameter is unused; it makes callers show that they hold m_mutex. Every method that
// reads or changes m_installed must call this first, or it would work on an empty set and could
// save that over the file.
void KivAppRegistry::loadInstalled(const Lock&)
{
    if (m_hasLoadedInstalled)
        return;
    // Set before reading, so a missing or malformed file counts as loaded and is not read again.
    // Edits made to the file by others after this point go unseen.
    m_hasLoadedInstalled = true;
    auto ids = readIdList(m_paths.installedFile);
    m_installed = std::set<std::string>(ids.begin(), ids.end());
}

void KivAppRegistry::loadDockOrder(const Lock&)
{
    if (m_hasLoadedDockOrder)
        return;
    m_hasLoadedDockOrder = true;
    m_dockOrder = readIdList(dockOrderFile());
}

std::string KivAppRegistry::dockOrderFile() const
{
    // Without this check an empty path would still give a name ending in "/dock_order.json", and a
    // registry meant for memory only would touch the disk.
    if (m_paths.installedFile.empty())
        return {};
    return base::parentDirectory(m_paths.installedFile) + "/" + kDockOrderFileName;
}

bool KivAppRegistry::installedFileExists() const
{
    return !m_paths.installedFile.empty() && base::fileExists(m_paths.installedFile);
}

void KivAppRegistry::writeInstalled(const Lock&) const
{
    // A set iterates in ascending code-point order, the file's order.
    writeIdList(m_paths.installedFile, std::vector<std::string>(m_installed.begin(), m_installed.end()));
}

void KivAppRegistry::writeDockOrder(const Lock&) const
{
    writeIdList(dockOrderFile(), m_dockOrder);
}

// Callers still hold m_mutex here, so the notice is queued rather than sent: a listener run in
// place that called the registry would block on that same mutex. With an id the notice names the
// app just installed; without one it only says that something changed.
void KivAppRegistry::notify(std::optional<std::string> id)
{
    auto userInfo = nlohmann::json::object();
    if (id)
        userInfo[kNewlyInstalledIDKey] = *id;
    // The task captures the centre and not the registry, so the centre must outlive queued tasks
    // while the registry need not.
    m_mainQueue.post([&center = m_center, userInfo = std::move(userInfo)] { center.post(kInstalledAppsDidChange, userInfo); });
}

void KivAppRegistry::registerApp(std::shared_ptr<KivApp> app)
{
    Lock lock(m_mutex);
    auto id = app->id();
    bool isNew = !m_apps.contains(id);
    // m_order and m_apps hold the same ids, which all() and catalog() rely on when they call
    // m_apps.at(). Registering an id again swaps the app object but keeps its place and sends no
    // notice.
    if (isNew && !contains(m_order, id))
        m_order.push_back(id);
    m_apps[id] = std::move(app);
    loadInstalled(lock);
    // An id saved as installed in an earlier run becomes visible only now that its app exists, so
    // listeners are told.
    if (isNew && m_installed.contains(id))
        notify(id);
}

// Leaves the installed set and the dock order alone, so the app returns to its old place when it
// is registered again.
void KivAppRegistry::unregister(const std::string& id)
{
    Lock lock(m_mutex);
    m_apps.erase(id);
    std::erase(m_order, id);
}

std::shared_ptr<KivApp> KivAppRegistry::app(const std::string& id) const
{
    Lock lock(m_mutex);
    auto found = m_apps.find(id);
    return found == m_apps.end() ? nullptr : found->second;
}

// Visibility is held in memory only: it is not saved, sends no notice and may be set before the
// app is registered.
void KivAppRegistry::setVisibility(const std::string& id, AppVisibility visibility)
{
    Lock lock(m_mutex);
    m_visibility[id] = visibility;
}

AppVisibility KivAppRegistry::visibility(const std::string& id) const
{
    Lock lock(m_mutex);
    auto found = m_visibility.find(id);
    return found == m_visibility.end() ? AppVisibility::isPublic : found->second;
}

// Ids the dock order names twice, or that are not installed or registered, are skipped but stay in
// the saved order. With dock [a, b, a], installed {a, b, c} and registered b and c, the first loop
// takes b, the second adds c, and the result is [b, c].
std::vector<std::shared_ptr<KivApp>> KivAppRegistry::all()
{
    Lock lock(m_mutex);
    loadInstalled(lock);
    loadDockOrder(lock);
    std::vector<std::string> taken;
    for (const auto& id : m_dockOrder) {
        if (m_installed.contains(id) && m_apps.contains(id) && !contains(taken, id))
            taken.push_back(id);
    }
    for (const auto& id : m_order) {
        if (m_installed.contains(id) && !contains(taken, id))
            taken.push_back(id);
    }
    std::vector<std::shared_ptr<KivApp>> apps;
    for (const auto& id : taken)
        apps.push_back(m_apps.at(id));
    return apps;
}

std::size_t KivAppRegistry::count()
{
    // Takes no lock itself, since all() locks the same non-recursive mutex.
    return all().size();
}

// Keeps the installed ids of the request, first mention only, then appends registered installed
// apps it left out. With a and b installed and registered in that order, [b, x, b] becomes [b, a].
// An installed id that is neither requested nor registered loses its dock place.
void KivAppRegistry::setDockOrder(const std::vector<std::string>& ids)
{
    Lock lock(m_mutex);
    loadInstalled(lock);
    loadDockOrder(lock);
    std::vector<std::string> order;
    for (const auto& id : ids) {
        if (m_installed.contains(id) && !contains(order, id))
            order.push_back(id);
    }
    for (const auto& id : m_order) {
        if (m_installed.contains(id) && !contains(order, id))
            order.push_back(id);
    }
    // A request that leaves nothing keeps the previous order, so the saved dock is not emptied.
    if (order.empty())
        return;
    m_dockOrder = std::move(order);
    writeDockOrder(lock);
    notify(std::nullopt);
}

std::vector<std::shared_ptr<KivApp>> KivAppRegistry::catalog() const
{
    Lock lock(m_mutex);
    std::vector<std::shared_ptr<KivApp>> apps;
    for (const auto& id : m_order)
        apps.push_back(m_apps.at(id));
    return apps;
}

std::size_t KivAppRegistry::catalogCount() const
{
    Lock lock(m_mutex);
    return m_apps.size();
}

std::set<std::string> KivAppRegistry::installedIDs()
{
    Lock lock(m_mutex);
    loadInstalled(lock);
    return m_installed;
}

bool KivAppRegistry::isInstalled(const std::string& id)
{
    Lock lock(m_mutex);
    loadInstalled(lock);
    return m_installed.contains(id);
}

std::vector<std::string> KivAppRegistry::dockOrder()
{
    Lock lock(m_mutex);
    loadDockOrder(lock);
    return m_dockOrder;
}

// Works for ids without a registered app, which uninstall() refuses. No app hook runs, module
// storage stays where it is, and only the list that held the id is rewritten.
bool KivAppRegistry::forceRemoveInstalledID(const std::string& id)
{
    Lock lock(m_mutex);
    loadInstalled(lock);
    loadDockOrder(lock);
    bool leftInstalled = m_installed.erase(id) > 0;
    bool leftDock = std::erase(m_dockOrder, id) > 0;
    if (leftInstalled)
        writeInstalled(lock);
    if (leftDock)
        writeDockOrder(lock);
    if (!leftInstalled && !leftDock)
        return false;
    notify(std::nullopt);
    return true;
}

// Puts a default next to its neighbours in the default order, wherever the user has moved them:
// before the nearest later default in the dock, else after the nearest earlier one, else at the
// end. With dock [canvas, chats, settings], "kiv.agents" goes before chats, giving [canvas,
// agents, chats, settings]. The id must be a default and not yet in the dock.
void KivAppRegistry::placeDefault(const std::string& id, const Lock&)
{
    const auto& defaults = defaultDockOrderIDs();
    auto position = static_cast<std::size_t>(std::find(defaults.begin(), defaults.end(), id) - defaults.begin());
    for (auto after = position + 1; after < defaults.size(); ++after) {
        auto found = std::find(m_dockOrder.begin(), m_dockOrder.end(), defaults[after]);
        if (found != m_dockOrder.end()) {
            m_dockOrder.insert(found, id);
            return;
        }
    }
    for (auto before = position; before-- > 0;) {
        auto found = std::find(m_dockOrder.begin(), m_dockOrder.end(), defaults[before]);
        if (found != m_dockOrder.end()) {
            m_dockOrder.insert(found + 1, id);
            return;
        }
    }
    m_dockOrder.push_back(id);
}

// Needs no registered app and does not call activate(). The notice goes out even when the id was
// already installed and docked.
void KivAppRegistry::ensureCoreInstalled(const std::string& id)
{
    Lock lock(m_mutex);
    loadInstalled(lock);
    loadDockOrder(lock);
    if (m_installed.insert(id).second)
        writeInstalled(lock);
    if (!contains(m_dockOrder, id)) {
        if (isDefault(id))
            placeDefault(id, lock);
        else
            m_dockOrder.push_back(id);
        writeDockOrder(lock);
    }
    notify(id);
}

bool KivAppRegistry::install(const std::string& id)
{
    // Holds a reference, so the app stays alive through activate() even if another thread
    // unregisters it after the lock is released.
    std::shared_ptr<KivApp> app;
    {
        Lock lock(m_mutex);
        loadInstalled(lock);
        auto found = m_apps.find(id);
        if (found == m_apps.end()) {
            base::KIVLog::warn("install(" + id + ") refused: no app registered under that id; the bundle did not register it", "KivAppRegistry");
            return false;
        }
        // Already installed counts as success, without a second activate() or notice.
        if (m_installed.contains(id))
            return true;
        app = found->second;
    }
    // Restoring comes first so that activate() finds the module's earlier data. Both run unlocked,
    // as the app may call the registry from its hook.
    restoreModuleStorage(id);
    app->activate();

    Lock lock(m_mutex);
    m_installed.insert(id);
    writeInstalled(lock);
    loadDockOrder(lock);
    // The module maker opens from its own button on the bar, and every start
    // takes it out of the dock, so its Add installs it without a dock entry.
    if (!isDefault(id) && id != kRetiredDockID && !contains(m_dockOrder, id)) {
        m_dockOrder.push_back(id);
        writeDockOrder(lock);
    }
    notify(id);
    return true;
}

bool KivAppRegistry::uninstall(const std::string& id)
{
    // Declared outside the later lock's scope, so it is released after that lock: if this is the
    // last reference, the app's destructor runs with the mutex free.
    std::shared_ptr<KivApp> app;
    {
        Lock lock(m_mutex);
        loadInstalled(lock);
        loadDockOrder(lock);
        if (!m_installed.contains(id))
            return false;
        auto found = m_apps.find(id);
        if (found == m_apps.end())
            return false;
        app = found->second;
    }
    // The app is stopped and unloaded before its folder moves away, so the hooks can still write
    // to their storage.
    app->deactivate();
    app->unload();
    archiveModuleStorage(id);

    Lock lock(m_mutex);
    // The app leaves the catalogue too, so install() refuses this id until it is registered again.
    m_apps.erase(id);
    std::erase(m_order, id);
    m_installed.erase(id);
    std::erase(m_dockOrder, id);
    writeInstalled(lock);
    writeDockOrder(lock);
    notify(std::nullopt);
    return true;
}

void KivAppRegistry::seedDefaultsIfNeeded()
{
    Lock lock(m_mutex);
    loadInstalled(lock);
    loadDockOrder(lock);
    const auto& defaults = defaultDockOrderIDs();
    auto installedBefore = m_installed.size();
    // Defaults are added on every call, so one that was uninstalled or force-removed counts as
    // installed again after seeding.
    m_installed.insert(defaults.begin(), defaults.end());
    std::erase(m_dockOrder, std::string(kRetiredDockID));
    auto snapshot = m_dockOrder;

    if (m_dockOrder.empty()) {
        m_dockOrder = defaults;
    } else {
        for (const auto& id : defaults) {
            if (!contains(m_dockOrder, id))
                placeDefault(id, lock);
        }
        // Moves the wiki directly before settings when settings comes first: [settings, memory,
        // wiki] becomes [wiki, settings, memory]. Settings is looked up again because the erase
        // changes the vector.
        const std::string wiki = "ai.qavo.apps.knowledge-wiki";
        const std::string settings = "kiv.settings";
        auto wikiAt = std::find(m_dockOrder.begin(), m_dockOrder.end(), wiki);
        auto settingsAt = std::find(m_dockOrder.begin(), m_dockOrder.end(), settings);
        if (wikiAt != m_dockOrder.end() && settingsAt != m_dockOrder.end() && settingsAt < wikiAt) {
            m_dockOrder.erase(wikiAt);
            m_dockOrder.insert(std::find(m_dockOrder.begin(), m_dockOrder.end(), settings), wiki);
        }
    }
    // Installed apps the dock still lacks are appended in ascending id order, the order of the
    // set.
    for (const auto& id : m_installed) {
        if (!contains(m_dockOrder, id) && id != kRetiredDockID)
            m_dockOrder.push_back(id);
    }

    // Comparing sizes is enough, since seeding only adds to the set.
    bool grew = m_installed.size() > installedBefore;
    bool dockChanged = m_dockOrder != snapshot;
    if (grew || !installedFileExists()) {
        writeInstalled(lock);
        if (dockChanged) {
            writeDockOrder(lock);
            notify(std::nullopt);
            return;
        }
        if (grew) {
            notify(std::nullopt);
            return;
        }
    } else if (dockChanged) {
        writeDockOrder(lock);
        notify(std::nullopt);
        return;
    }
    // Reached when neither set nor dock changed. The file is still absent if the registry has no
    // path, for example, and listeners then get a notice all the same.
    if (!installedFileExists())
        notify(std::nullopt);
}

// Copies the app references under the lock and calls the hooks after releasing it, so a hook may
// use the registry. Apps run in ascending id order, and installed ids with no registered app are
// skipped.
void KivAppRegistry::activateInstalledApps()
{
    std::vector<std::shared_ptr<KivApp>> apps;
    {
        Lock lock(m_mutex);
        loadInstalled(lock);
        for (const auto& id : m_installed) {
            if (auto found = m_apps.find(id); found != m_apps.end())
                apps.push_back(found->second);
        }
    }
    for (const auto& app : apps)
        app->activate();
}

// Runs without the mutex: it reads only m_paths, which does not change after construction.
void KivAppRegistry::archiveModuleStorage(const std::string& id) const
{
    if (m_paths.modulesDirectory.empty() || m_paths.uninstalledDirectory.empty())
        return;
    auto folder = base::safeFileName(id);
    fs::path live = fs::path(m_paths.modulesDirectory) / folder;
    std::error_code error;
    if (!fs::is_directory(live, error))
        return;
    fs::path archive = fs::path(m_paths.uninstalledDirectory) / folder;
    fs::create_directories(archive, error);
    // Two uninstalls within one second must not collide: the later one would
    // fail to move and its data would be lost at the next restore.
    auto stamp = archiveStamp();
    auto target = archive / stamp;
    for (int suffix = 2; fs::exists(target, error); ++suffix)
        target = archive / (stamp + "-" + std::to_string(suffix));
    // Errors are dropped; a failed move leaves the live folder in place.
    fs::rename(live, target, error);
}

void KivAppRegistry::restoreModuleStorage(const std::string& id) const
{
    if (m_paths.modulesDirectory.empty() || m_paths.uninstalledDirectory.empty())
        return;
    auto folder = base::safeFileName(id);
    fs::path archive = fs::path(m_paths.uninstalledDirectory) / folder;
    std::error_code error;
    if (!fs::is_directory(archive, error))
        return;
    // Snapshot names are archive moments in UTC, so the greatest name is the
    // newest snapshot ("-2" suffixes sort after their plain stamp).
    std::optional<fs::path> newest;
    for (const auto& entry : fs::directory_iterator(archive, error)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("."))
            continue;
        if (!newest || name > newest->filename().string())
            newest = entry.path();
    }
    if (!newest)
        return;
    fs::path live = fs::path(m_paths.modulesDirectory) / folder;
    // The live folder must go first, because a rename onto a folder with content fails. The
    // snapshot is moved, not copied, so it leaves the archive while older ones stay.
    fs::remove_all(live, error);
    fs::create_directories(live.parent_path(), error);
    fs::rename(*newest, live, error);
}

} // namespace kiv::appkit
