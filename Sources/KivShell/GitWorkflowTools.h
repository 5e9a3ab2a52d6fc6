#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivShell/HostConfirmer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::shell {

// Asked before a git run that changes a repository, with the command as a
// person reads it and the repository's top folder; only `approved` lets it
// run.
using GitApproval = std::function<ShellApproval(const std::string& command, const std::string& repository)>;

// Six tools that let a model read and change a git repository. Each
// operation finds the repository around `directory` first, and answers
// plain text for the model: a problem is a text beginning "Error: ", never
// a failure. The operations that change the repository ask `approve` first.
class GitWorkflowTools {
public:
    static constexpr int commandTimeoutSeconds = 30;
    static constexpr std::size_t diffOutputLimit = 10000;
    static constexpr std::int64_t minimumLogCount = 1;
    static constexpr std::int64_t maximumLogCount = 50;
    static constexpr std::int64_t defaultLogCount = 10;

    // Definitions in the wrapped layout {type: function, function: {...}}.
    static const nlohmann::json& gitStatusDefinition();
    static const nlohmann::json& gitDiffDefinition();
    static const nlohmann::json& gitLogDefinition();
    static const nlohmann::json& gitBranchDefinition();
    static const nlohmann::json& gitStageDefinition();
    static const nlohmann::json& gitCommitDefinition();
    static const std::vector<nlohmann::json>& allDefinitions();

    // The top folder of the working tree holding `directory`, or nothing
    // (not a repository, no such folder, git missing or stuck).
    static std::optional<std::string> findRepoRoot(const std::string& directory);

    static std::string gitStatus(const std::string& directory);
    static std::string gitDiff(const std::string& directory, bool cached, const std::optional<std::string>& filePath);
    static std::string gitLog(const std::string& directory, std::int64_t count, const std::optional<std::string>& author,
        const std::optional<std::string>& path);
    static std::string gitBranch(const std::string& directory, const std::string& action, const std::optional<std::string>& name,
        const GitApproval& approve);
    static std::string gitStage(const std::string& directory, const std::vector<std::string>& files, const GitApproval& approve);
    static std::string gitCommit(const std::string& directory, const std::string& message, const GitApproval& approve);
};

} // namespace kiv::shell
