/*
 * Keeps installed skills as folders under one root directory and rereads them from disk for each
 * query, with no cached list to keep in step. Lookups by id go through listUnlocked, so they see
 * the same skills in the same order as list(). An install reads, validates and screens the source
 * before it touches the root, so a rejected skill changes nothing there. Public methods lock
 * m_mutex and the Unlocked helpers expect it to be held already.
 */
#include "KivSkills/SkillRegistry.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivSkills/BundleFiles.h"
#include "KivSkills/SkillManifestValidator.h"
#include "KivSkills/SkillText.h"
#include "KivText/Collation.h"

#include <algorithm>
#include <system_error>

namespace kiv::skills {

namespace fs = std::filesystem;

// A missing log becomes a function that does nothing, so m_log is called without a test. The
// screener may stay empty, and install checks for that.
SkillRegistry::SkillRegistry(fs::path rootDirectory, Screener screener, Log log)
    : m_rootDirectory(std::move(rootDirectory))
    , m_screener(std::move(screener))
    , m_log(log ? std::move(log) : [](std::string_view, std::string_view) {})
{
}

std::vector<InstalledSkill> SkillRegistry::list() const
{
    std::lock_guard lock(m_mutex);
    return listUnlocked();
}

bool SkillRegistry::contains(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    return skillUnlocked(id).has_value();
}

std::optional<InstalledSkill> SkillRegistry::skill(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    return skillUnlocked(id);
}

std::vector<InstalledSkill> SkillRegistry::listUnlocked() const
{
    std::vector<InstalledSkill> skills;
    if (!detail::exists(m_rootDirectory))
        return skills;
    std::error_code error;
    std::vector<fs::path> entries;
    // The error_code overloads report failure through error instead of throwing, so the loop tests
    // it before each step.
    for (fs::directory_iterator it(m_rootDirectory, error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (!name.starts_with("."))
            entries.push_back(it->path());
    }
    // A scan that breaks off yields an empty list, not a partial one.
    if (error)
        return {};
    // The platform lists in no fixed order; name order keeps ties stable.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (!SkillBundle::looksLikeBundle(entry))
            continue;
        auto manifest = SkillBundle::readManifest(entry);
        // One unreadable manifest is logged and skipped, so it doesn't hide the other skills.
        if (!manifest) {
            m_log("warn", "skipping malformed skill at " + entry.string() + ": " + manifest.error().description());
            continue;
        }
        skills.push_back(InstalledSkill { std::move(*manifest), entry });
    }
    // Stability matters here: "Weather" and "weather" compare equal and keep the path order set by
    // the earlier sort.
    std::stable_sort(skills.begin(), skills.end(), [](const auto& a, const auto& b) {
        return text::compareIgnoringCase(a.manifest.name, b.manifest.name) < 0;
    });
    return skills;
}

// Matches the id inside the manifest, not the folder name. If two bundles carry the same id, the
// first in list order wins.
std::optional<InstalledSkill> SkillRegistry::skillUnlocked(std::string_view id) const
{
    for (auto& installed : listUnlocked())
        if (installed.manifest.id == id)
            return std::move(installed);
    return std::nullopt;
}

SkillExpected<InstalledSkill> SkillRegistry::install(const fs::path& source, Overwrite overwrite)
{
    std::lock_guard lock(m_mutex);
    auto manifest = SkillBundle::readManifest(source);
    if (!manifest)
        return std::unexpected(manifest.error());

    // Only errors stop the install; warnings are neither returned nor logged here.
    auto validation = SkillManifestValidator::validate(*manifest);
    if (!validation.isValid()) {
        std::vector<std::string> problems;
        for (const auto& issue : validation.errors())
            problems.push_back(issue.path + ": " + issue.message);
        return skillFailure(SkillError::validationFailed(std::move(problems)));
    }

    if (m_screener) {
        auto verdict = m_screener(source);
        if (verdict.isBlocked())
            return skillFailure(SkillError::securityBlocked(*verdict.blockedReason));
    }

    if (!detail::exists(m_rootDirectory)) {
        if (auto created = base::createDirectories(m_rootDirectory.string()); !created)
            return skillFailure(SkillError::ioFailure("create registry dir: " + created.error().message));
    }

    // A clash is detected by the folder name derived from the manifest, without scanning the
    // installed ids.
    auto destination = m_rootDirectory / SkillBundle::defaultDirectoryName(*manifest);
    if (detail::exists(destination)) {
        if (overwrite == Overwrite::no)
            return skillFailure(SkillError::duplicateID(manifest->id));
        std::error_code error;
        // The old folder goes first, so files that the new bundle no longer has don't linger.
        fs::remove_all(destination, error);
        if (error)
            return skillFailure(SkillError::ioFailure("remove existing bundle: " + error.message()));
    }

    // Clears a half-copied folder so later listings don't meet it. The cleanup's own error is
    // ignored, which leaves the copy failure as the one reported.
    if (auto copied = detail::copyFolder(source, destination); !copied) {
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        return skillFailure(SkillError::ioFailure("copy bundle: " + copied.error().message));
    }

    // Stamped after the copy and written to the destination only, so the source keeps its own
    // manifest and the returned one carries the new time.
    manifest->updatedAt = time::iso8601(time::Clock::now());
    if (auto written = SkillBundle::writeManifest(*manifest, destination); !written)
        return std::unexpected(written.error());

    m_log("info", "installed skill '" + manifest->id + "' v" + manifest->version + " at " + destination.string());
    return InstalledSkill { std::move(*manifest), destination };
}

// An unknown id gives false, not an error; errors are kept for a removal that fails.
SkillExpected<bool> SkillRegistry::uninstall(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto installed = skillUnlocked(id);
    if (!installed)
        return false;
    std::error_code error;
    fs::remove_all(installed->bundleURL, error);
    if (error)
        return skillFailure(SkillError::ioFailure("remove bundle: " + error.message()));
    m_log("info", "uninstalled skill '" + std::string(id) + "'");
    return true;
}

} // namespace kiv::skills
