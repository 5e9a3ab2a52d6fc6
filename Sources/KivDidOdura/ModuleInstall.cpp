/*
 * Installs a module bundle: checks it, builds it, starts it, then records it in the index.
 * `install` counts the running install and hands over to `installSteps`, which refuses on
 * manifest, trust, kit version, crash flag or quarantine before it spends time on a build. The
 * built library is then loaded into this process or started in a subprocess, and only a module
 * that started gets an index row. Separate mutexes guard the activity count, the map of per-module
 * locks and the index.
 */
#include "KivDidOdura/ModuleLoader.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivAppKit/ModuleTrust.h"
#include "KivBase/Files.h"
#include "KivDidOdura/BundleIdentity.h"

#include <filesystem>
#include <system_error>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;
using Kind = LoaderError::Kind;

constexpr std::string_view kMajorMismatch = "Major version differs — ABI break.";
constexpr std::string_view kModuleNewer = "Module needs a newer kit minor than this host provides.";

// The manifest supplies only the declared tier; the load path it is judged against comes from the
// bundle's folder.
LoaderResult<void> checkTrust(const ParsedManifest& manifest, const std::string& bundleDir)
{
    auto loadpath = inferLoadpath(bundleDir);
    auto verdict = appkit::evaluateBundleTrust(manifest.trust, loadpath);
    if (const auto* refused = std::get_if<appkit::BundleTrustEvaluation::Insufficient>(&verdict.verdict)) {
        return std::unexpected(LoaderError::untrustedBundle(std::string(appkit::rawValue(refused->declared)),
            std::string(appkit::rawValue(refused->required)), std::string(appkit::displayName(refused->loadpath))));
    }
    return {};
}

// An unreadable version is reported as a malformed manifest, because there is no version pair to
// show as incompatible.
LoaderResult<void> checkKit(const ParsedManifest& manifest, const std::string& hostKitVersion)
{
    auto verdict = appkit::kivAppKitCompatibility(manifest.kitVersion, hostKitVersion);
    using Compatibility = appkit::KivAppKitCompatibility::Kind;
    switch (verdict.kind) {
    case Compatibility::compatible:
        return {};
    case Compatibility::majorMismatch:
        return std::unexpected(LoaderError::incompatibleKit(verdict.host, verdict.module, std::string(kMajorMismatch)));
    case Compatibility::moduleNewerThanHost:
        return std::unexpected(LoaderError::incompatibleKit(verdict.host, verdict.module, std::string(kModuleNewer)));
    case Compatibility::malformed:
        return loaderFailure(Kind::manifestMalformed, "kit_version: " + verdict.reason);
    }
    return {};
}

// Clean-up after a failure: the error code overload keeps a failed removal from throwing and
// hiding the error the caller is about to return.
void removeQuietly(const std::string& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

// Counts a running install so a quit can wait for it, and refuses to start
// one once the program is quitting.
class ModuleLoader::InstallScope {
public:
    explicit InstallScope(ModuleLoader& loader)
        : m_loader(loader)
    {
        // The flag is read and the count raised under one lock. Code that sets `m_stopping` under
        // the same mutex therefore either sees this install counted or has it refused.
        std::lock_guard lock(loader.m_activityMutex);
        m_admitted = !loader.m_stopping;
        if (m_admitted)
            ++loader.m_activeInstalls;
    }
    ~InstallScope()
    {
        // A refused scope never raised the count, so it must not lower it.
        if (!m_admitted)
            return;
        std::lock_guard lock(m_loader.m_activityMutex);
        --m_loader.m_activeInstalls;
        m_loader.m_activityChanged.notify_all();
    }
    // A copy would lower the count a second time for one install.
    InstallScope(const InstallScope&) = delete;
    InstallScope& operator=(const InstallScope&) = delete;

    bool admitted() const { return m_admitted; }
    // Whether the program began quitting since; checked between steps.
    bool stopping() const
    {
        std::lock_guard lock(m_loader.m_activityMutex);
        return m_loader.m_stopping;
    }

private:
    ModuleLoader& m_loader;
    bool m_admitted { false };
};

LoaderResult<InstalledModule> ModuleLoader::install(const std::string& manifestPath, const std::optional<std::string>& hostPackageRoot)
{
    // Lives until `installSteps` has returned, so each early return in there also ends the count.
    InstallScope scope(*this);
    if (!scope.admitted())
        return loaderFailure(Kind::other, "Kiv is quitting; the module was not installed.");
    return installSteps(manifestPath, hostPackageRoot);
}

// The map holds weak references, so a mutex lives only as long as some install holds the returned
// pointer. Expired entries are erased on each call, which keeps the map from growing with every
// module ever installed.
std::shared_ptr<std::mutex> ModuleLoader::installLock(const Uuid& id)
{
    std::lock_guard lock(m_installLocksMutex);
    std::erase_if(m_installLocks, [](const auto& entry) { return entry.second.expired(); });
    // Indexing adds an empty entry for an unknown id; its `lock()` yields null, and a new mutex is
    // then made.
    if (auto held = m_installLocks[id].lock())
        return held;
    auto created = std::make_shared<std::mutex>();
    m_installLocks[id] = created;
    return created;
}

LoaderResult<InstalledModule> ModuleLoader::installSteps(const std::string& manifestPath, const std::optional<std::string>& hostPackageRoot)
{
    ensureLoadedNow();
    auto manifest = KIV_TRY(readManifest(manifestPath));
    auto bundleDir = fs::path(manifestPath).parent_path().string();
    auto sourcesDir = bundleDir + "/Sources";
    std::error_code error;
    // Tests only that the folder exists; one without compiled files gets past this line.
    if (!fs::exists(sourcesDir, error))
        return loaderFailure(Kind::bundleEmpty);
    KIV_TRY(checkTrust(manifest, bundleDir));
    KIV_TRY(checkKit(manifest, m_deps.hostKitVersion));
    auto hostRoot = KIV_TRY(shadow::resolveHostPackageRoot(hostPackageRoot, m_deps.environment.hostRoots));
    auto id = deterministicID(bundleDir);
    // Held to the end: a second install of this module waits here instead of
    // emptying the package folder under a running build.
    auto idLock = installLock(id);
    // Declared after `idLock`, so it is destroyed first and unlocks the mutex before the pointer
    // that keeps it alive goes away.
    std::lock_guard holdingID(*idLock);
    // Looked up only once the lock is held, so an install that waited here sees what the one
    // before it left behind.
    if (fs::exists(m_deps.directories.crashFlag(id), error))
        return loaderFailure(Kind::crashedInstall, id.text());
    if (auto marked = quarantinedPath(bundleDir))
        return loaderFailure(Kind::quarantinedSource, *marked);
    auto shadowDir = m_deps.directories.shadowPackageDir(id);
    // Bundles from outside the user's own drafts (the store's quarantine
    // folder, where fetched bundles land) never run in this process.
    bool usesKit = shadow::sourcesImportXPCKit(sourcesDir) || isOutsideBundle(bundleDir);
    auto dylibPath = KIV_TRY(buildModule(shadowDir, sourcesDir, hostRoot, usesKit || manifest.loadMode == ModuleLoadMode::xpc));
    // `usesKit` outranks the manifest: a bundle in the store's quarantine folder that asks for
    // `inProcess` still gets `xpc`. The build above received the same decision, so the kit is
    // included whenever the subprocess is used.
    auto mode = usesKit ? ModuleLoadMode::xpc : manifest.loadMode;
    if (mode == ModuleLoadMode::inProcess) {
        if (auto loaded = dlopenAndCallEntryPoint(dylibPath, id); !loaded) {
            // With `entryPointFailed` the library was found and its entry ran, so its folder stays
            // on disk; after any other load failure the folder is removed.
            if (loaded.error().kind != Kind::entryPointFailed)
                removeQuietly(shadowDir);
            return std::unexpected(loaded.error());
        }
    } else if (auto started = spawnXPCSubprocess(id, dylibPath); !started) {
        removeQuietly(shadowDir);
        return std::unexpected(started.error());
    }

    // Records the mode actually used, which can differ from the manifest's, and a time cut to
    // whole seconds.
    InstalledModule row { .id = id,
        .manifestPath = manifestPath,
        .bundleDir = bundleDir,
        .targetAppId = manifest.targetAppId,
        .displayName = manifest.displayName,
        .shadowPackageDir = shadowDir,
        .dylibPath = dylibPath,
        .installedAt = std::chrono::floor<std::chrono::seconds>(m_deps.now()),
        .quarantined = false,
        .quarantineReason = std::nullopt,
        .loadMode = mode };
    {
        // Taken only now, so the minutes of building don't block other users of the index.
        // `insert_or_assign` lets a reinstall replace its old row.
        Lock lock(m_mutex);
        m_index.insert_or_assign(id, row);
        if (auto written = persistIndex(lock); !written)
            return loaderFailure(Kind::fileError, "Could not write the installed-modules index: " + written.error().message);
    }
    // A flag present at the start would have ended the install above, so this clears one that
    // appeared since. A missing file is not an error here.
    fs::remove(m_deps.directories.crashFlag(id), error);
    // Comes last, so a failed install leaves the app's visibility as it was.
    setVisibility(manifest.targetAppId, manifest.visibility);
    return row;
}

// Set-up, build and library: the steps that may take minutes. A failed build
// keeps its log in the package folder for the user.
LoaderResult<std::string> ModuleLoader::buildModule(const std::string& shadowDir, const std::string& sourcesDir, const std::string& hostRoot,
    bool includeXPCKit)
{
    KIV_TRY(shadow::setUp(shadowDir, sourcesDir, hostRoot, includeXPCKit));
    // The per-module lock doesn't stop different modules from building together; this semaphore
    // bounds that. `run` sets its deadline after this wait, so time spent queuing doesn't count
    // against the build.
    m_builds.acquire();
    auto result = m_builder.run(shadowDir);
    m_builds.release();
    // Covers 124 and 127 as well as cmake's own failures. If cmake never started, `.build` may not
    // exist, hence the folder creation. The log must be written before the streams are moved into
    // the error, and a failed write is ignored so that the build error still gets reported.
    if (result.exitCode != 0) {
        (void)base::createDirectories(shadowDir + "/.build");
        (void)base::writeFileAtomically(shadowDir + "/.build/last-build.log", result.standardOutput + result.standardError);
        return std::unexpected(LoaderError::buildFailed(std::move(result.standardOutput), std::move(result.standardError)));
    }
    // An exit code of 0 doesn't prove that the library exists, so this lookup can still fail.
    return shadow::findBuiltLibrary(shadowDir);
}

bool ModuleLoader::isOutsideBundle(const std::string& bundleDir) const
{
    auto quarantine = standardizedPath(m_deps.directories.storeQuarantine);
    // The added slash makes the match end at a folder boundary: "/d/virurodo-quarantine-old/x"
    // isn't inside "/d/virurodo-quarantine".
    return standardizedPath(bundleDir).starts_with(quarantine + "/");
}

void ModuleLoader::setVisibility(const std::string& appId, appkit::AppVisibility visibility) const
{
    // The registry is optional; without one the visibility is dropped.
    if (m_deps.appRegistry)
        m_deps.appRegistry->setVisibility(appId, visibility);
}

} // namespace kiv::didodura
