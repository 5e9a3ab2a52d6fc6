#pragma once

#include <filesystem>
#include <optional>

namespace kiv::base {

// The real path of `candidate`, links resolved, when it exists and lies
// inside the real path of `root` (or is the root itself); nothing otherwise.
// A link inside the tree that leads out of it is therefore refused.
std::optional<std::filesystem::path> resolvedInside(const std::filesystem::path& root, const std::filesystem::path& candidate);

// Whether the standardised `candidate` equals the standardised `root` or lies
// beneath it, judged on the text alone.
bool lexicallyInside(const std::filesystem::path& root, const std::filesystem::path& candidate);

} // namespace kiv::base
