#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

// What a task's snapshot reads from git and copies out of the repository.
// git is started as /usr/bin/git with an explicit argument vector, never
// through a shell, and only ever reports: nothing is staged or committed.
namespace gitsnapshot {

inline constexpr std::string_view gitProgram = "/usr/bin/git";
// One changed file larger than this is listed as skipped, not copied.
inline constexpr std::uintmax_t maxCopiedFileBytes = 8ull * 1024 * 1024;
// The copies of one snapshot together stay under this.
inline constexpr std::uintmax_t maxSnapshotBytes = 256ull * 1024 * 1024;
// A git run printing more than this counts as failed.
inline constexpr std::size_t maxGitOutputBytes = 64ull * 1024 * 1024;

struct SkippedFile {
    std::string path;
    std::string reason;
};

struct CopyReport {
    // Single files (and links) copied; a folder's entries are not counted.
    std::int64_t copied { 0 };
    std::uintmax_t bytes { 0 };
    std::vector<SkippedFile> skipped;
};

// git's standard output when it exits 0 with UTF-8 text; nothing otherwise.
// With an environment, git sees only that instead of this program's own.
std::optional<std::string> runGit(const std::vector<std::string>& arguments, const std::string& folder,
    const std::map<std::string, std::string>* environment = nullptr);

// The top-level folder of the repository holding the working directory.
std::optional<std::string> resolvedRoot(const std::optional<std::string>& workingDirectory,
    const std::map<std::string, std::string>* environment = nullptr);

// Repository-relative paths of `git status --porcelain=v1 -z` output, the
// origin of a rename or copy left out, without duplicates, sorted.
std::vector<std::string> parsePorcelainZ(std::string_view output);

// A path with a component that holds tool or build output.
bool shouldSkip(std::string_view relativePath);

// Copies the changed paths under `root` to `destination`: links as links,
// folders whole (without hidden entries and skipped components), regular
// files within the size limits; anything else is listed as skipped.
CopyReport copyChangedFiles(const std::vector<std::string>& paths, const std::optional<std::string>& root, const std::string& destination,
    BrainLog& log);

} // namespace gitsnapshot

} // namespace kiv::brain
