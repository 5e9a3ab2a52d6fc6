#pragma once

#include "KivAppKit/KivApp.h"
#include "KivBase/MainQueue.h"
#include "KivNotifications/NotificationCenter.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::appkit {

// Where the registry keeps its two files and the module storage.
struct KivAppRegistryPaths {
    // installed_apps.json; dock_order.json sits beside it. Empty: no files,
    // the registry works in memory only.
    std::string installedFile;
    // <data>/modules/<id> is a module's live storage ...
    std::string modulesDirectory;
    // ... and <data>/uninstalled/<id>/<stamp> its archived snapshots.
    std::string uninstalledDirectory;
};

// Copies installed_apps.json and dock_order.json from the folder they were
// kept in before into the folder of `paths`, once: only while `paths` has no
// installed file yet. The earlier files stay as they are.
void adoptEarlierRegistryFiles(const std::string& earlierFolder, const KivAppRegistryPaths& paths);

// The catalogue of registered apps, the installed set, the dock order and
// run-time visibility. A serialised service: one mutex, never held while an
// app's own activate/deactivate/unload runs. Every change is announced by
// posting kInstalledAppsDidChange on the notification centre from the main
// queue, after the call has returned.
class KivAppRegistry {
public:
    static constexpr const char* kInstalledAppsDidChange = "ai.qavo.appRegistry.installedAppsDidChange";
    static constexpr const char* kOpenModulesRequested = "ai.qavo.appRegistry.openModulesRequested";
    static constexpr const char* kNewlyInstalledIDKey = "newlyInstalledID";
    static const std::vector<std::string>& defaultDockOrderIDs();
    static constexpr const char* kRetiredDockID = "kiv.didodura";

    KivAppRegistry(KivAppRegistryPaths paths, notify::NotificationCenter& center, MainQueue& mainQueue);
    KivAppRegistry(const KivAppRegistry&) = delete;

    // The registry a module's entry point reaches, since the entry takes no
    // arguments: the one the composition root installed with setShared, or,
    // in a process that installed none (a module host), a registry of its
    // own that keeps its apps in memory and tells nobody of changes.
    static KivAppRegistry& shared();
    // Called once where the program starts; null withdraws it again.
    static void setShared(KivAppRegistry* registry);
    // The centre the registry announces its changes on, which a module's
    // entry point posts to once it has registered its apps.
    notify::NotificationCenter& center() const { return m_center; }
    KivAppRegistry& operator=(const KivAppRegistry&) = delete;

    void registerApp(std::shared_ptr<KivApp> app);
    void unregister(const std::string& id);
    std::shared_ptr<KivApp> app(const std::string& id) const;

    void setVisibility(const std::string& id, AppVisibility visibility);
    AppVisibility visibility(const std::string& id) const;

    // Installed and registered apps in dock order, then installed apps the
    // dock order misses in registration order.
    std::vector<std::shared_ptr<KivApp>> all();
    std::size_t count();
    void setDockOrder(const std::vector<std::string>& ids);
    std::vector<std::shared_ptr<KivApp>> catalog() const;
    std::size_t catalogCount() const;
    std::set<std::string> installedIDs();
    bool isInstalled(const std::string& id);
    std::vector<std::string> dockOrder();

    bool forceRemoveInstalledID(const std::string& id);
    void ensureCoreInstalled(const std::string& id);
    bool install(const std::string& id);
    bool uninstall(const std::string& id);
    void seedDefaultsIfNeeded();
    void activateInstalledApps();

private:
    using Lock = std::unique_lock<std::mutex>;

    void loadInstalled(const Lock&);
    void loadDockOrder(const Lock&);
    void writeInstalled(const Lock&) const;
    void writeDockOrder(const Lock&) const;
    bool installedFileExists() const;
    std::string dockOrderFile() const;
    void placeDefault(const std::string& id, const Lock&);
    void notify(std::optional<std::string> id);
    void archiveModuleStorage(const std::string& id) const;
    void restoreModuleStorage(const std::string& id) const;

    KivAppRegistryPaths m_paths;
    notify::NotificationCenter& m_center;
    MainQueue& m_mainQueue;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<KivApp>> m_apps;
    std::vector<std::string> m_order;
    std::map<std::string, AppVisibility> m_visibility;
    std::set<std::string> m_installed;
    bool m_hasLoadedInstalled { false };
    std::vector<std::string> m_dockOrder;
    bool m_hasLoadedDockOrder { false };
};

} // namespace kiv::appkit
