#pragma once

#include <functional>
#include <string>

namespace kiv::didodura {

struct WalkEntry {
    // The full path: the walked folder, "/", the relative path.
    std::string path;
    // Relative to the walked folder, "/"-separated.
    std::string relativePath;
    bool isDirectory { false };
    bool isRegularFile { false };
};

enum class HiddenEntries { skip, include };

// Visits every entry below `root` depth first, a folder before its contents
// and the entries of one folder in name order, so walks repeat exactly.
// Hidden entries (a leading ".") and everything inside hidden folders are
// skipped unless asked for. Links are reported with the type of their
// target but never descended into. `visit` answers false to stop the walk.
// Answers false when `root` cannot be listed at all.
bool walkDirectory(const std::string& root, HiddenEntries hidden, const std::function<bool(const WalkEntry&)>& visit);

inline bool walkVisible(const std::string& root, const std::function<bool(const WalkEntry&)>& visit)
{
    return walkDirectory(root, HiddenEntries::skip, visit);
}

} // namespace kiv::didodura
