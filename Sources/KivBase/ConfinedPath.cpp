#include "KivBase/ConfinedPath.h"

#include <algorithm>

namespace kiv::base {

namespace fs = std::filesystem;

namespace {

// Component by component, so a sibling whose name begins with the root's
// last name ("abc" and "abcd") is not inside.
bool startsWithComponents(const fs::path& root, const fs::path& candidate)
{
    auto rootEnd = root.end();
    // A trailing separator leaves an empty last component.
    if (root.has_filename() == false && root != root.root_path())
        --rootEnd;
    auto [rootAt, candidateAt] = std::mismatch(root.begin(), rootEnd, candidate.begin(), candidate.end());
    return rootAt == rootEnd;
}

} // namespace

bool lexicallyInside(const fs::path& root, const fs::path& candidate)
{
    return startsWithComponents(root.lexically_normal(), candidate.lexically_normal());
}

std::optional<fs::path> resolvedInside(const fs::path& root, const fs::path& candidate)
{
    std::error_code error;
    auto realRoot = fs::canonical(root, error);
    if (error)
        return std::nullopt;
    auto realCandidate = fs::canonical(candidate, error);
    if (error)
        return std::nullopt;
    if (!startsWithComponents(realRoot, realCandidate))
        return std::nullopt;
    return realCandidate;
}

} // namespace kiv::base
