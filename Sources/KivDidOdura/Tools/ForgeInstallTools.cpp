#include "KivDidOdura/Tools/ForgeInstallTools.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/InstalledModule.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Tools/ForgeJobRegistry.h"
#include "KivDidOdura/Tools/ForgeWorkerPool.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivNotifications/NotificationCenter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace kiv::didodura {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kQueuedMessage = "Build started in background — listen for kiv.forge.completed.";
constexpr std::string_view kUnknownJobNote = "No record of this job_id in this process. Either it predates the most recent restart (job state is "
                                             "in-memory only), or the id was never returned by forge_install.";

std::string quotedList(const std::set<std::string>& ids)
{
    std::vector<std::string> quoted;
    for (const auto& id : ids)
        quoted.push_back(fmt::format("\"{}\"", id));
    return fmt::format("[{}]", fmt::join(quoted, ", "));
}

std::string standardized(const std::string& path)
{
    auto text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

} // namespace

ForgeInstallTools::ForgeInstallTools(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

Expected<std::string> ForgeInstallTools::install(const nlohmann::json& arguments)
{
    auto given = stringArgument(arguments, "manifest_path");
    if (given.empty())
        return fail("forge_install requires a non-empty `manifest_path` (the absolute path to a bundle's manifest.json).");
    auto manifestPath = expandedPath(given);
    m_deps.center.post(kStarted, nlohmann::json { { "manifestPath", manifestPath } });
    std::optional<std::string> hostPackageRoot;
    if (auto root = stringArgument(arguments, "host_package_root"); !root.empty())
        hostPackageRoot = expandedPath(root);

    if (!m_deps.gate.isAcceptable(manifestPath)) {
        return fail("forge_install refused: bundle is not from the user's local published-modules tree and lacks a valid Vir Urodo signature. "
               "All module distribution flows through "
            + m_deps.catalogueAddress + ".");
    }
    if (m_deps.structuralPreflight) {
        if (auto reason = m_deps.structuralPreflight(manifestPath)) {
            print("[DidOdura] forge_install pre-flight refused: " + *reason);
            return fail("forge_install refused (structural pre-flight): " + *reason);
        }
    }

    auto jobId = Uuid::random().text();
    m_deps.jobs.set(jobId, ForgeJobStatus::queued(manifestPath));
    bool started = m_deps.pool.submit([this, jobId, manifestPath, hostPackageRoot] { runJob(jobId, manifestPath, hostPackageRoot); });
    if (!started) {
        failJob(jobId, "Kiv is quitting; the install was not started.");
        return fail("forge_install: Kiv is quitting; the install was not started.");
    }
    nlohmann::json answer { { "job_id", jobId }, { "manifestPath", manifestPath }, { "message", kQueuedMessage }, { "status", "queued" } };
    return toolJSON(answer, "{\"status\":\"queued\",\"job_id\":\"" + jobId + "\"}");
}

Expected<std::string> ForgeInstallTools::installStatus(const nlohmann::json& arguments)
{
    auto jobId = stringArgument(arguments, "job_id");
    if (jobId.empty())
        return fail("forge_install_status requires a non-empty `job_id`.");
    auto status = m_deps.jobs.get(jobId);
    if (!status) {
        if (m_deps.jobs.wasDropped(jobId))
            return fail("forge_install_status: no job with id '" + jobId + "'.");
        return toolJSON(nlohmann::json { { "job_id", jobId }, { "status", "unknown" }, { "note", kUnknownJobNote } }, "{}");
    }
    nlohmann::json answer { { "job_id", jobId }, { "status", status->label() } };
    status->addFields(answer);
    return toolJSON(answer, "{}");
}

Expected<std::string> ForgeInstallTools::uninstall(const nlohmann::json& arguments)
{
    auto given = stringArgument(arguments, "id");
    auto id = Uuid::parse(given);
    if (!id)
        return fail("forge_uninstall: pass a valid UUID `id` from forge_installed_list.");
    auto removed = m_deps.loader.uninstall(*id);
    if (!removed)
        return fail("forge_uninstall failed: " + removed.error().message);
    if (!*removed)
        return fail("forge_uninstall: no installed module with id '" + given + "'.");
    return "Uninstalled '" + given + "'. Note: the dylib remains loaded for this process; restart Kiv for a clean state.";
}

Expected<std::string> ForgeInstallTools::installedList(const nlohmann::json& arguments)
{
    (void)arguments;
    auto rows = nlohmann::json::array();
    for (const auto& row : m_deps.loader.installed()) {
        // The index's own record, less what only the loader keeps.
        auto entry = toJson(row);
        for (const auto* loaderOnly : { "quarantined", "quarantineReason", "loadMode" })
            entry.erase(loaderOnly);
        rows.push_back(std::move(entry));
    }
    return toolJSON(nlohmann::json { { "installed", std::move(rows) } }, "{}");
}

void ForgeInstallTools::runJob(const std::string& jobId, const std::string& manifestPath, const std::optional<std::string>& hostPackageRoot)
{
    m_deps.jobs.set(jobId, ForgeJobStatus::building(manifestPath));
    // A store download runs only as the gate accepted it; it is checked
    // again here since the files may have changed while the job waited.
    if (isInStoreQuarantine(manifestPath)) {
        if (!m_deps.gate.isAcceptable(manifestPath)) {
            failJob(jobId, "The store bundle no longer matches its signed manifest; it was not installed.");
            return;
        }
        clearQuarantineXattrs(fs::path(manifestPath).parent_path().string());
    }

    auto row = m_deps.loader.install(manifestPath, hostPackageRoot);
    if (!row) {
        auto text = row.error().description();
        m_deps.center.post(kFailed, nlohmann::json { { "jobId", jobId }, { "error", text } });
        m_deps.jobs.set(jobId, ForgeJobStatus::failed(text));
        print("[DidOdura] forge_install[" + jobId + "] failed: " + text);
        return;
    }
    // Only what this module's load added: with two builds at once, a
    // comparison of catalogue snapshots around the whole install would also
    // count the other module's apps.
    auto added = m_deps.loader.appsAddedByLoad(row->id);
    std::set<std::string> newIDs(added.begin(), added.end());

    std::vector<std::string> installed;
    for (const auto& id : added) {
        bool ok = m_deps.registry.install(id);
        print(fmt::format("[DidOdura] forge_install[{}]: install(id: {}) → {}", jobId, id, ok));
        if (ok)
            installed.push_back(id);
    }
    const auto& target = row->targetAppId;
    if (!target.empty() && std::find(installed.begin(), installed.end(), target) == installed.end()) {
        bool ok = m_deps.registry.install(target);
        print(fmt::format("[DidOdura] forge_install[{}]: backstop install(id: {}) → {}", jobId, target, ok));
        if (ok)
            installed.push_back(target);
    }
    if (installed.empty()) {
        failJob(jobId,
            fmt::format("Module built but registry refused to register it (id={}, newIds={}). Likely duplicate id or validation failure.", target,
                quotedList(newIDs)));
        return;
    }
    auto opened = installed.front();
    if (!m_deps.registry.app(opened)) {
        failJob(jobId,
            "Post-install probe: KivAppRegistry.app(id: " + opened
                + ") returned nothing even though the install succeeded. Registry is in an inconsistent state — the install loop wrote to "
                  "`installed` but the module never published to `apps[id]`. Likely a multi-singleton issue (apps registered in a "
                  "different KivAppRegistry instance than the one the dock reads from).");
        return;
    }
    if (m_deps.openInDock)
        m_deps.openInDock(opened, [this, line = "[DidOdura] forge_install[" + jobId + "]: auto-opened " + opened] { print(line); });
    m_deps.center.post(kCompleted, nlohmann::json { { "targetAppID", opened }, { "jobId", jobId } });

    ForgeJobStatus status;
    status.state = ForgeJobStatus::State::installed;
    status.targetAppID = target;
    status.displayName = row->displayName;
    status.dylibPath = row->dylibPath;
    status.moduleID = row->id.text();
    status.installedAt = row->installedAt;
    std::sort(installed.begin(), installed.end());
    status.autoInstalled = std::move(installed);
    status.openedInDock = opened;
    m_deps.jobs.set(jobId, std::move(status));
}

std::string ForgeInstallTools::expandedPath(const std::string& path) const
{
    std::string expanded = path;
    if (path == "~")
        expanded = m_deps.homeDirectory;
    else if (path.starts_with("~/"))
        expanded = m_deps.homeDirectory + path.substr(1);
    std::error_code error;
    if (fs::path(expanded).is_relative())
        expanded = (fs::current_path(error) / expanded).string();
    return expanded;
}

bool ForgeInstallTools::isInStoreQuarantine(const std::string& manifestPath) const
{
    return standardized(manifestPath).starts_with(standardized(m_deps.loader.directories().storeQuarantine) + "/");
}

void ForgeInstallTools::failJob(const std::string& jobId, const std::string& text)
{
    print("[DidOdura] forge_install[" + jobId + "]: " + text);
    m_deps.center.post(kFailed, nlohmann::json { { "jobId", jobId }, { "error", text } });
    m_deps.jobs.set(jobId, ForgeJobStatus::failed(text));
}

void ForgeInstallTools::print(const std::string& line) const
{
    if (m_deps.log) {
        m_deps.log(line);
        return;
    }
    base::KIVLog::info(line, {});
}

} // namespace kiv::didodura
