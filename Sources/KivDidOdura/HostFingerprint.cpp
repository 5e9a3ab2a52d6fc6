/*
 * Compares the kit version and shadow token of the running program with those saved on disk and,
 * when they differ, deletes the built libraries of installed modules so that they get rebuilt
 * lazily. It also replaces single resource files inside a module's built bundles, finding the
 * build folder through the index or, failing that, by searching the module sources. The loader's
 * mutex is held only while its rows are read, not during the file work that follows.
 */
#include "KivDidOdura/HostFingerprint.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivDidOdura/DirectoryWalk.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

// Stands for "nothing stored" in the log line only; it is not compared or saved.
constexpr std::string_view kEmptyToken = "∅";

// Build configuration folders' resource bundles, the module's own first.
std::vector<fs::path> resourceBundles(const fs::path& buildFolder)
{
    std::vector<fs::path> bundles;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(buildFolder, error)) {
        if (entry.path().extension() == ".bundle")
            bundles.push_back(entry.path());
    }
    // The order matters because hotSwapResource stops at the first bundle that holds the file
    // name. Bundles within each group keep the order the directory gave them.
    std::stable_partition(bundles.begin(), bundles.end(),
        [](const fs::path& bundle) { return bundle.filename().string().find("KivLoadedModule") != std::string::npos; });
    return bundles;
}

} // namespace

std::string HostFingerprint::token() const
{
    // The app version and the date are left out, so a new app version with the same kit keeps the
    // built libraries.
    return kitVersion + "|" + std::string(ModuleLoader::kShadowToken);
}

std::string HostFingerprint::encode() const
{
    return json::dump(json::Value { { "kitVersion", kitVersion }, { "appVersion", appVersion }, { "persistedAt", time::iso8601(persistedAt) } });
}

std::optional<HostFingerprint> HostFingerprint::decode(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto kit = json::stringIfPresent(*parsed, "kitVersion");
    auto app = json::stringIfPresent(*parsed, "appVersion");
    auto persisted = time::parseIso8601(json::stringIfPresent(*parsed, "persistedAt").value_or(""));
    if (!kit || !app || !persisted)
        return std::nullopt;
    return HostFingerprint { *kit, *app, *persisted };
}

void ModuleLoader::autoRebuildOnHostFingerprintChange()
{
    // Whole seconds are enough here, as the date is saved but takes no part in the comparison.
    HostFingerprint current { m_deps.hostKitVersion, m_deps.appVersion, std::chrono::floor<std::chrono::seconds>(m_deps.now()) };
    auto path = m_deps.directories.hostFingerprintFile();
    // A missing file and one that does not decode both count as no stored fingerprint.
    auto stored = base::readRegularFile(path).and_then([](const std::string& text) { return HostFingerprint::decode(text); });
    std::vector<InstalledModule> rows;
    {
        // Copies the rows so that the deletions below run without the lock.
        Lock lock(m_mutex);
        rows = sortedRows(lock);
    }
    if (stored && stored->token() == current.token())
        return;
    // Written first: a rebuild cut short is not started over at every launch.
    (void)base::createDirectories(m_deps.directories.loadedModules);
    (void)base::writeFileAtomically(path, current.encode());
    // With no earlier fingerprint and no modules there is nothing to invalidate. With modules
    // present, a missing fingerprint is treated as a change.
    if (!stored && rows.empty())
        return;
    auto old = stored ? stored->token() : std::string(kEmptyToken);
    base::KIVLog::debug("Host kit token changed " + old + " → " + current.token() + "; invalidating shadow dylibs for lazy rebuild", "ModuleLoader");
    for (const auto& row : rows) {
        // Quarantined modules keep their library and their loading flag.
        if (row.quarantined)
            continue;
        std::error_code ignored;
        // Going from kit 1.0 to 1.1 changes the token, so each remaining row loses its library and
        // its loading flag. Errors are ignored, and one failed removal does not stop the others.
        fs::remove(row.dylibPath, ignored);
        fs::remove(m_deps.directories.loadingFlag(row.id), ignored);
    }
}

std::optional<std::string> ModuleLoader::scanLoadedModuleBuildDir(const std::string& appId) const
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(m_deps.directories.loadedModules, error))
        entries.push_back(entry.path());
    // Directory order is unspecified; sorting makes the same folder win each time when several
    // sources mention the app id.
    std::sort(entries.begin(), entries.end());
    // The quotes make this match a whole string literal: "clock" does not match inside "clock2".
    auto quoted = "\"" + appId + "\"";
    for (const auto& entry : entries) {
        auto source = base::readRegularFile((entry / shadow::kTargetFolder / language::kEntryFileName).string());
        if (!source || source->find(quoted) == std::string::npos)
            continue;
        // A matching source without a debug build folder does not end the search; later entries
        // are still tried.
        auto debug = entry / ".build/debug";
        if (fs::is_directory(debug, error))
            return debug.string();
    }
    return std::nullopt;
}

// Returns the app id once the file is replaced, and nothing when no build folder, no matching file
// or no successful write is found.
std::optional<std::string> ModuleLoader::hotSwapResource(const std::string& appId, const std::string& fileName, const std::string& content)
{
    std::optional<std::string> buildFolder;
    {
        Lock lock(m_mutex);
        ensureLoaded(lock);
        for (const auto& [id, row] : m_index) {
            if (row.targetAppId == appId) {
                // Resource bundles are looked for beside the library, so its parent folder is the
                // one to search. The first row for this app wins.
                buildFolder = fs::path(row.dylibPath).parent_path().string();
                break;
            }
        }
    }
    if (!buildFolder)
        buildFolder = scanLoadedModuleBuildDir(appId);
    if (!buildFolder)
        return std::nullopt;
    // Only the last path component counts: "styles/main.css" looks for "main.css" at any depth in
    // the bundles.
    auto name = fs::path(fileName).filename().string();
    std::optional<std::string> target;
    for (const auto& bundle : resourceBundles(*buildFolder)) {
        walkDirectory(bundle.string(), HiddenEntries::include, [&](const WalkEntry& entry) {
            if (fs::path(entry.relativePath).filename() == name)
                target = entry.path;
            return !target;
        });
        if (target)
            break;
    }
    // Only a file that already exists in a bundle is replaced; an unknown name creates nothing.
    if (!target || !base::writeFileAtomically(*target, content))
        return std::nullopt;
    return appId;
}

} // namespace kiv::didodura
