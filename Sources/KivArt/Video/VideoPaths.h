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

// Where the video tools may read and write: the user's sandbox folders,
// the program's media folder, the Videos folder and the working folders the
// engine made. Paths are judged by their real location, links resolved, so
// a link inside a root that leads out of it is refused.
class VideoPathRule {
public:
    using Roots = std::function<std::vector<std::filesystem::path>()>;
    using WorkingDirTest = std::function<bool(const std::filesystem::path& canonicalPath)>;

    VideoPathRule(Roots roots, WorkingDirTest insideWorkingDir);

    // The real path of `path` when it is absolute and lies inside a root;
    // "path not allowed: <path>" otherwise. A path that does not exist yet
    // is judged by its nearest existing folder.
    Expected<std::string> allowed(const std::string& path) const;

    static std::string refusal(const std::string& path);

private:
    Roots m_roots;
    WorkingDirTest m_insideWorkingDir;
};

} // namespace kiv::art
