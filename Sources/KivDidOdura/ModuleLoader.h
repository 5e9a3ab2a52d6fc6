#pragma once

#include "KivAppKit/ModuleTrust.h"
#include "KivBase/DebugTrace.h"
#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/InstalledIndexFile.h"
#include "KivDidOdura/InstalledModule.h"
#include "KivDidOdura/LoaderError.h"
#include "KivDidOdura/ModuleBuilder.h"
#include "KivDidOdura/ModuleDirectories.h"
#include "KivDidOdura/ModuleManifest.h"
#include "KivDidOdura/ShadowPackage.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace kiv::appkit {
class KivAppRegistry;
}
namespace kiv::modxpc {
class ModSubprocess;
class ModuleHosts;
}

namespace kiv::didodura {

struct HostFingerprint;

// The registry and loader of installed modules: installs (gates, generated
// package, build, load, row), loads built modules in this process or in a
// module host, and the boot pass over everything installed. A serialised
// service: its state is guarded by one mutex that is never held across a
// build, a module host start or a module's own entry point, so other calls
// run while those wait. One install per module id runs at a time; at most
// two builds run at once.
class ModuleLoader {
public:
    // What the loader takes from the environment, read once where the
    // program is composed.
    struct Environment {
        ManifestPolicy manifestPolicy;
        BuildSettings build;
        shadow::HostRootSearch hostRoots;
        // KIV_MODHOST_BINARY.
        std::optional<std::string> modhostBinary;
        // This program's executable, beside which kiv-modhost is looked for.
        std::string programPath;

        static Environment fromEnvironment();
    };

    struct Dependencies {
        ModuleDirectories directories;
        Environment environment;
        std::function<time::TimePoint()> now = [] { return time::Clock::now(); };
        // Where module apps and their visibility are recorded; none: nothing
        // is recorded (a loader without a desktop).
        appkit::KivAppRegistry* appRegistry { nullptr };
        // Starts module hosts and stops them all at quit; none: modules that
        // need a host fail to load.
        modxpc::ModuleHosts* moduleHosts { nullptr };
        // Where the start-up and load lines go; none: they are dropped.
        const base::DebugTrace* trace { nullptr };
        // The app kit version modules are built against and checked for.
        std::string hostKitVersion = appkit::kKivAppKitVersion;
        // Recorded in the host fingerprint, never compared.
        std::string appVersion = "dev";
    };

    static constexpr std::string_view kCrashedDuringLoad = "crashed during load on prior boot";
    static constexpr std::string_view kCrashedBeforeIndexed = "crashed during first install before index persisted";
    static constexpr std::string_view kModhostNotFound = "kiv-modhost binary not found. Set KIV_MODHOST_BINARY or place it next to the Kiv binary.";
    static constexpr std::string_view kShadowToken = "shadow-v4";
    static constexpr int kConcurrentBuilds = 2;

    explicit ModuleLoader(Dependencies dependencies);
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    const ModuleDirectories& directories() const { return m_deps.directories; }

    LoaderResult<ParsedManifest> readManifest(const std::string& path) const;

    // Checks, builds, loads and records the bundle whose manifest.json is
    // given; answers its row.
    LoaderResult<InstalledModule> install(const std::string& manifestPath, const std::optional<std::string>& hostPackageRoot);
    // Every row, newest first; the first call reads the index.
    std::vector<InstalledModule> installed();
    // Forgets the row and its library handle or module host; the library
    // stays mapped until the process ends. False for an unknown id.
    Expected<bool> uninstall(const Uuid& id);
    Expected<bool> unquarantine(const Uuid& id);
    // Reads no state and answers nothing, for every URL.
    std::optional<InstalledModule> freshlyInstalledEntry(const std::string& manifestPath) const;

    // A channel call into a module that runs in a module host.
    Expected<std::string> invokeXPC(const Uuid& id, const std::string& channel, const std::string& payload);

    // The boot pass: brings every installed module back and installs new
    // core and personal bundles; answers one line per problem.
    std::vector<std::string> reloadAll(const std::optional<std::string>& hostPackageRoot);

    // Writes `content` into the named file of a module's last build output,
    // its own resource bundle first; answers the app id when written.
    std::optional<std::string> hotSwapResource(const std::string& appId, const std::string& fileName, const std::string& content);

    // The first use on its own: the index and the crash recovery.
    void prepare();

    // Refuses new installs and waits until running ones reach a step
    // boundary (a running build ends by its own time-out at the latest).
    void shutdown();

    // Bundle folders of one module folder: visible subfolders holding a
    // manifest.json; answers the manifests' paths.
    static std::vector<std::string> discoverBundles(const std::string& folder, bool createIfMissing);
    // The kiv-modhost program, or the not-found error.
    Expected<std::string> resolveModhostBinary() const;

    // The app ids that the module's latest load added to the app registry's
    // catalogue, in catalogue order. Loads that change the catalogue run one
    // at a time, so another module's apps are never among them.
    std::vector<std::string> appsAddedByLoad(const Uuid& id) const;

    std::size_t handleCount() const;
    bool hasModuleHost(const Uuid& id) const;

private:
    using Lock = std::unique_lock<std::mutex>;
    class InstallScope;

    // First use and the index (ModuleLoader.cpp).
    void ensureLoaded(const Lock& lock);
    bool mergeRows(std::vector<InstalledModule> rows, const Lock& lock);
    bool recoverLoadingFlags(const Lock& lock);
    void cleanupOrphanShadowDirs(const Lock& lock);
    Expected<void> persistIndex(const Lock& lock);
    std::vector<InstalledModule> sortedRows(const Lock& lock) const;
    void ensureLoadedNow();

    // Install (ModuleInstall.cpp).
    LoaderResult<InstalledModule> installSteps(const std::string& manifestPath, const std::optional<std::string>& hostPackageRoot);
    LoaderResult<std::string> buildModule(const std::string& shadowDir, const std::string& sourcesDir, const std::string& hostRoot,
        bool includeXPCKit);
    bool isOutsideBundle(const std::string& bundleDir) const;
    std::shared_ptr<std::mutex> installLock(const Uuid& id);
    void setVisibility(const std::string& appId, appkit::AppVisibility visibility) const;

    // Loading (ModuleLoading.cpp).
    LoaderResult<void> dlopenAndCallEntryPoint(const std::string& dylibPath, const Uuid& id);
    LoaderResult<void> spawnXPCSubprocess(const Uuid& id, const std::string& dylibPath);
    void registerXPCProxies(const std::shared_ptr<modxpc::ModSubprocess>& subprocess) const;
    void trace(const Uuid& id, std::string_view message) const;
    std::vector<std::string> catalogIDs() const;
    void recordAddedApps(const Uuid& id, const std::vector<std::string>& before);

    // Host fingerprint and resource swap (HostFingerprint.cpp).
    void autoRebuildOnHostFingerprintChange();
    std::optional<std::string> scanLoadedModuleBuildDir(const std::string& appId) const;

    Dependencies m_deps;
    InstalledIndexFile m_indexFile;
    ModuleBuilder m_builder;

    mutable std::mutex m_mutex;
    std::map<Uuid, InstalledModule> m_index;
    std::map<Uuid, void*> m_handles;
    std::map<Uuid, std::shared_ptr<modxpc::ModSubprocess>> m_xpcSubprocesses;
    std::map<Uuid, std::vector<std::string>> m_addedApps;
    bool m_loaded { false };

    // One load at a time: module entries run, and module host apps are
    // registered, one after another.
    std::mutex m_loadMutex;
    std::mutex m_installLocksMutex;
    std::map<Uuid, std::weak_ptr<std::mutex>> m_installLocks;
    std::counting_semaphore<kConcurrentBuilds> m_builds { kConcurrentBuilds };

    std::mutex m_activityMutex;
    std::condition_variable m_activityChanged;
    int m_activeInstalls { 0 };
    bool m_stopping { false };
};

} // namespace kiv::didodura
