#pragma once

#include "KivSkills/SkillBundle.h"
#include "KivSkills/SkillError.h"
#include "KivSkills/SkillManifest.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::skills {

struct InstalledSkill {
    SkillManifest manifest;
    std::filesystem::path bundleURL;

    bool operator==(const InstalledSkill&) const = default;
};

// The verdict of a security screen over a bundle folder.
struct ThreatLevel {
    // Nothing when clean.
    std::optional<std::string> blockedReason;

    static ThreatLevel clean() { return {}; }
    static ThreatLevel blocked(std::string reason) { return { std::move(reason) }; }
    bool isBlocked() const { return blockedReason.has_value(); }

    bool operator==(const ThreatLevel&) const = default;
};

// The user's installed skills, one bundle folder each under one root. Every
// call reads the disk afresh; calls run one at a time.
class SkillRegistry {
public:
    // Called from the registry's calls, on any thread.
    using Screener = std::function<ThreatLevel(const std::filesystem::path& bundle)>;
    // Level "info" or "warn", then the message.
    using Log = std::function<void(std::string_view level, std::string_view message)>;

    enum class Overwrite { no, yes };

    SkillRegistry(std::filesystem::path rootDirectory, Screener screener, Log log);

    // `rootDirectory` is the data layout's skills folder.

    const std::filesystem::path& rootDirectory() const { return m_rootDirectory; }

    // Sorted by name ignoring case; unreadable bundles are logged and skipped.
    std::vector<InstalledSkill> list() const;
    bool contains(std::string_view id) const;
    std::optional<InstalledSkill> skill(std::string_view id) const;

    // Validates, screens, then copies the bundle in and stamps updatedAt.
    SkillExpected<InstalledSkill> install(const std::filesystem::path& source, Overwrite overwrite = Overwrite::no);
    // False when no skill has the id.
    SkillExpected<bool> uninstall(std::string_view id);

private:
    std::vector<InstalledSkill> listUnlocked() const;
    std::optional<InstalledSkill> skillUnlocked(std::string_view id) const;

    const std::filesystem::path m_rootDirectory;
    const Screener m_screener;
    const Log m_log;
    mutable std::mutex m_mutex;
};

} // namespace kiv::skills
