#pragma once

#include "KivBase/Error.h"

#include "KivBase/NlohmannJson.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::art {

// A path argument as the video tools read it: text only, trimmed; a
// "file://" URL gives its decoded path. Nothing for anything else or blank.
std::optional<std::string> resolvedPath(const nlohmann::json* value);

// The location an absolute `path` names once every link on the way is
// followed whole: a link whose target is missing gives that target, and a
// link inside a link's target is followed in turn. Parts past the first
// missing one are kept as written. Fails on a loop of links, on a file used
// as a folder, and on ".." after a missing part, which no program could
// open and which a folder-making step would read differently.
Expected<std::filesystem::path> followedPath(const std::filesystem::path& path);

// Where the video tools may read and write: the user's sandbox folders,
// the program's media folder, the Videos folder and the working folders the
// engine made. Paths are judged by where they lead, every link followed, so
// a link inside a root that leads out of it is refused, a link to a file
// that does not exist yet among them.
class VideoPathRule {
public:
    using Roots = std::function<std::vector<std::filesystem::path>()>;
    using WorkingDirTest = std::function<bool(const std::filesystem::path& canonicalPath)>;

    VideoPathRule(Roots roots, WorkingDirTest insideWorkingDir);

    // Where `path` leads when it is absolute and lies inside a root;
    // "path not allowed: <path>" with the allowed folders otherwise.
    Expected<std::string> allowed(const std::string& path) const;

    // The allowed folders as they stand, for the refusal and the tools'
    // descriptions.
    std::vector<std::string> folders() const;

private:
    std::string refusal(const std::string& path) const;

    Roots m_roots;
    WorkingDirTest m_insideWorkingDir;
};

// "<outputKey> must differ from <inputKey>" when the two name the same file
// (the same path or, for two existing files, the same file by another name):
// a job that wrote where it reads would destroy its own source.
Expected<void> distinctPaths(const std::string& output, std::string_view outputKey, const std::string& input, std::string_view inputKey);

} // namespace kiv::art
