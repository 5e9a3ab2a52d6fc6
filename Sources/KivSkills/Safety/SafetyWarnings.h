#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::skills {

enum class SafetyWarningLevel { info, caution, danger };

std::string_view rawValue(SafetyWarningLevel level);
std::optional<SafetyWarningLevel> safetyWarningLevelFrom(std::string_view text);

// One advisory for a confirmation surface; `action` is a machine tag such as
// "file_delete:/etc/hosts".
struct SafetyWarning {
    SafetyWarningLevel level { SafetyWarningLevel::info };
    std::string title;
    std::string description;
    std::string action;

    // "[⚠️ CAUTION: File Deletion] Deleting 'x' ..."
    std::string formatted() const;

    bool operator==(const SafetyWarning&) const = default;
};

// Pure checks of an action about to be allowed; each gives at most one
// warning and never blocks anything.
class SafetyWarnings {
public:
    static std::optional<SafetyWarning> checkMCPCommand(const std::string& command, const std::set<std::string>& allowlist);
    // `scopes` is accepted for callers that have them and decides nothing.
    static std::optional<SafetyWarning> checkFileOperation(const std::string& path, const std::string& operation,
        const std::vector<std::string>& scopes = {});
    static std::optional<SafetyWarning> checkCodeExecution(const std::string& language, const std::string& code);
    static std::optional<SafetyWarning> checkWebhookTarget(const std::string& url);
    static std::optional<SafetyWarning> checkAccessLevelChange(std::int64_t from, std::int64_t to);
    static std::optional<SafetyWarning> checkBridgeConfig(const std::string& platform);

    // The path with "~" expanded, made absolute and with "." and ".."
    // removed, links not followed.
    static std::string resolvedPath(const std::string& path);
};

class PathSecurity {
public:
    static bool isSafePathComponent(std::string_view text);
    static bool isSafeFileName(std::string_view text);
    static std::string sanitizeProjectName(std::string_view name);
};

} // namespace kiv::skills
