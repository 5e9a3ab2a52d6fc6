/*
 * Reads a repository's state by running git and copies the changed files into a snapshot folder.
 * parsePorcelainZ yields paths relative to a repository's top folder, the form copyChangedFiles
 * takes together with the root that resolvedRoot finds. Each path is screened, then copied as a
 * link, a file or a whole folder, with one CopyReport passed along so that the byte budget spans
 * the entire call. Failed git runs come back as nullopt; file system errors during a path's copy
 * are logged, and the next path goes on.
 */
#include "KivBrain/CodingAgents/Custody/GitSnapshot.h"

#include "KivBrain/BrainLog.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace kiv::brain::gitsnapshot {

namespace fs = std::filesystem;

namespace {

// Compared with whole path components, case included: "a/.build/x" is skipped, "a/my.build/x" is
// not.
constexpr std::array<std::string_view, 6> skippedComponents { ".git", ".build", "DerivedData", "node_modules", ".swiftpm", ".DS_Store" };

// Empty components vanish, so "a//b/" gives "a" and "b". The views point into the caller's text
// and must not outlive it.
std::vector<std::string_view> componentsOf(std::string_view path)
{
    std::vector<std::string_view> components;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto component = path.substr(0, slash);
        if (!component.empty())
            components.push_back(component);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return components;
}

// Joining an absolute path to a root would replace the root, and ".." could climb out of it, both
// when reading the source and when writing the target. A name such as "a..b" passes, because only
// a whole ".." component counts.
bool isUnsafe(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return true;
    return std::ranges::any_of(componentsOf(path), [](std::string_view component) { return component == ".."; });
}

// Copies one entry that is not a folder, within the snapshot's limits.
// Returns whether a file or link was copied; a skip is listed in the report.
bool copyEntry(const fs::path& source, const fs::path& target, fs::file_status status, const std::string& relative, CopyReport& report)
{
    if (fs::is_symlink(status)) {
        fs::copy_symlink(source, target);
        return true;
    }
    if (!fs::is_regular_file(status)) {
        report.skipped.push_back({ relative, "not a regular file" });
        return false;
    }
    // Throws when the size can't be read; copyChangedFiles catches it.
    auto size = fs::file_size(source);
    if (size > maxCopiedFileBytes) {
        report.skipped.push_back({ relative, fmt::format("larger than {} MiB ({} bytes)", maxCopiedFileBytes >> 20, size) });
        return false;
    }
    // Only this file is turned away, not the ones after it: with 250 MiB used, a 7 MiB file is
    // skipped, while a later 6 MiB file still fits exactly.
    if (report.bytes + size > maxSnapshotBytes) {
        report.skipped.push_back({ relative, fmt::format("the snapshot's {} MiB of copies are used up", maxSnapshotBytes >> 20) });
        return false;
    }
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    report.bytes += size;
    return true;
}

// Entries use the same report, so their bytes and skips count, but copyEntry's answer is dropped
// here. An exception ends the walk and leaves what was already copied in place.
void copyDirectory(const fs::path& source, const fs::path& destination, const std::string& relativeBase, CopyReport& report)
{
    fs::create_directories(destination);
    for (auto walk = fs::recursive_directory_iterator(source); walk != fs::recursive_directory_iterator(); ++walk) {
        auto relative = walk->path().lexically_relative(source).generic_string();
        auto name = walk->path().filename().string();
        if (name.starts_with('.') || shouldSkip(relative)) {
            // Without this the walk would still descend into the skipped folder and test its
            // children one by one.
            walk.disable_recursion_pending();
            continue;
        }
        // Looks at the link itself, so a link to a folder is copied as a link and not walked as a
        // folder.
        auto status = walk->symlink_status();
        auto target = destination / relative;
        if (fs::is_directory(status)) {
            fs::create_directories(target);
            continue;
        }
        fs::create_directories(target.parent_path());
        fs::remove_all(target);
        copyEntry(walk->path(), target, status, fmt::format("{}/{}", relativeBase, relative), report);
    }
}

} // namespace

std::optional<std::string> runGit(const std::vector<std::string>& arguments, const std::string& folder,
    const std::map<std::string, std::string>* environment)
{
    process::SpawnOptions spawn;
    if (environment) {
        spawn.environmentMode = process::EnvironmentMode::Replace;
        spawn.environment = *environment;
    }
    spawn.program = std::string(gitProgram);
    spawn.arguments = arguments;
    spawn.workingDirectory = folder;
    spawn.error = process::OutputMode::Null;
    process::RunOptions run;
    run.outputLimit = maxGitOutputBytes;
    auto result = process::run(spawn, run);
    // Truncated output counts as failure even after exit code 0, since a listing cut short could
    // end in half a path.
    if (!result || !result->status.success() || result->outputTruncated || !text::isValidUtf8(result->standardOutput))
        return std::nullopt;
    return std::move(result->standardOutput);
}

std::optional<std::string> resolvedRoot(const std::optional<std::string>& workingDirectory,
    const std::map<std::string, std::string>* environment)
{
    if (!workingDirectory || workingDirectory->empty())
        return std::nullopt;
    auto output = runGit({ "rev-parse", "--show-toplevel" }, *workingDirectory, environment);
    if (!output)
        return std::nullopt;
    // git ends the path with a newline, which has to go before the path can be used as a folder.
    auto root = text::trimmedWhitespace(*output);
    if (root.empty())
        return std::nullopt;
    return root;
}

std::vector<std::string> parsePorcelainZ(std::string_view output)
{
    std::vector<std::string_view> pieces;
    while (!output.empty()) {
        auto nul = output.find('\0');
        auto piece = output.substr(0, nul);
        if (!piece.empty())
            pieces.push_back(piece);
        if (nul == std::string_view::npos)
            break;
        output.remove_prefix(nul + 1);
    }
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        auto piece = pieces[index];
        // A record is two status letters, a space and at least one character of path, hence four
        // characters.
        if (piece.size() < 4)
            continue;
        auto status = piece.substr(0, 2);
        paths.emplace_back(piece.substr(3));
        bool renamedOrCopied = status.find('R') != std::string_view::npos || status.find('C') != std::string_view::npos;
        // With -z the origin of a rename follows as a piece of its own, without status letters: "R
        // new.txt", then "old.txt". Stepping over it keeps "old.txt" from being read as a record.
        if (renamedOrCopied && index + 1 < pieces.size())
            ++index;
    }
    // unique drops only neighbouring duplicates, so the sort has to come first.
    std::ranges::sort(paths);
    auto duplicates = std::ranges::unique(paths);
    paths.erase(duplicates.begin(), duplicates.end());
    return paths;
}

bool shouldSkip(std::string_view relativePath)
{
    return std::ranges::any_of(componentsOf(relativePath),
        [](std::string_view component) { return std::ranges::find(skippedComponents, component) != skippedComponents.end(); });
}

CopyReport copyChangedFiles(const std::vector<std::string>& paths, const std::optional<std::string>& root, const std::string& destination,
    BrainLog& log)
{
    CopyReport report;
    if (!root || paths.empty())
        return report;
    // A failure here isn't lost: creating a target's parent folder below then throws and is logged
    // for that path.
    std::error_code ignored;
    fs::create_directories(destination, ignored);
    for (const auto& path : paths) {
        if (isUnsafe(path) || shouldSkip(path))
            continue;
        auto source = fs::path(*root) / path;
        std::error_code missing;
        // Deleted files are still listed by git and are passed over here. A dangling link counts
        // as present, since its target isn't looked at.
        auto status = fs::symlink_status(source, missing);
        if (missing || !fs::exists(status))
            continue;
        auto target = fs::path(destination) / path;
        try {
            fs::create_directories(target.parent_path());
            // copy_symlink fails on an existing target, and an old link left there would make a
            // file copy write through it.
            fs::remove_all(target);
            if (fs::is_directory(status)) {
                copyDirectory(source, target, path, report);
            } else if (copyEntry(source, target, status, path, report)) {
                ++report.copied;
            }
        } catch (const fs::filesystem_error& error) {
            log.emit(Severity::warn, fmt::format("[Zuraziru/Custody] copy skipped {}: {}", path, error.code().message()));
        }
    }
    return report;
}

} // namespace kiv::brain::gitsnapshot
