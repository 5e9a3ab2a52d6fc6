#include "KivDidOdura/ModuleLoader.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/ShadowPackage.h"

#include <filesystem>
#include <system_error>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

std::vector<std::string> ModuleLoader::reloadAll(const std::optional<std::string>& hostPackageRoot)
{
    std::vector<std::string> problems;
    ensureLoadedNow();
    autoRebuildOnHostFingerprintChange();

    auto installNew = [&](const std::string& folder, bool createIfMissing, std::string_view prefix) {
        for (const auto& manifestPath : discoverBundles(folder, createIfMissing)) {
            auto bundleDir = fs::path(manifestPath).parent_path();
            auto id = deterministicID(bundleDir.string());
            {
                Lock lock(m_mutex);
                if (m_index.contains(id))
                    continue;
            }
            if (auto installed = install(manifestPath, hostPackageRoot); !installed)
                problems.push_back(std::string(prefix) + bundleDir.filename().string() + ": " + installed.error().description());
        }
    };
    installNew(m_deps.directories.coreModules, false, "core-modules/");
    installNew(m_deps.directories.personalModules, true, "personal-modules/");

    // Load modes follow the sources: a module that includes the runtime kit
    // runs in a module host whatever its manifest says.
    std::map<Uuid, InstalledModule> rows;
    {
        Lock lock(m_mutex);
        rows = m_index;
    }
    for (const auto& [id, row] : rows) {
        if (!exists(row.manifestPath))
            continue;
        auto manifest = readManifest(row.manifestPath);
        if (!manifest)
            continue;
        auto wanted = shadow::sourcesImportXPCKit(row.bundleDir + "/Sources") || isOutsideBundle(row.bundleDir) ? ModuleLoadMode::xpc
                                                                                                             : manifest->loadMode;
        if (wanted == row.loadMode)
            continue;
        Lock lock(m_mutex);
        if (auto live = m_index.find(id); live != m_index.end())
            live->second.loadMode = wanted;
    }

    {
        Lock lock(m_mutex);
        rows = m_index;
    }
    for (const auto& [id, row] : rows) {
        if (row.quarantined) {
            problems.push_back(row.displayName + ": quarantined — " + row.quarantineReason.value_or("unknown"));
            continue;
        }
        {
            // Installed earlier in this pass or this run: never loaded twice.
            Lock lock(m_mutex);
            if (m_handles.contains(id) || m_xpcSubprocesses.contains(id))
                continue;
        }
        if (exists(row.dylibPath)) {
            auto loaded = row.loadMode == ModuleLoadMode::xpc ? spawnXPCSubprocess(id, row.dylibPath) : dlopenAndCallEntryPoint(row.dylibPath, id);
            if (!loaded) {
                problems.push_back(row.displayName + ": " + loaded.error().description());
                continue;
            }
            if (auto manifest = readManifest(row.manifestPath))
                setVisibility(manifest->targetAppId, manifest->visibility);
            continue;
        }
        if (exists(row.manifestPath)) {
            if (auto rebuilt = install(row.manifestPath, hostPackageRoot); !rebuilt)
                problems.push_back(row.displayName + ": " + rebuilt.error().description());
            continue;
        }
        {
            Lock lock(m_mutex);
            if (auto live = m_index.find(id); live != m_index.end() && !live->second.quarantined) {
                live->second.quarantined = true;
                live->second.quarantineReason = "source manifest unreachable at " + row.manifestPath;
            }
        }
        problems.push_back(row.displayName + ": source manifest unreachable — quarantined (not deleted)");
    }

    Lock lock(m_mutex);
    (void)persistIndex(lock);
    return problems;
}

} // namespace kiv::didodura
