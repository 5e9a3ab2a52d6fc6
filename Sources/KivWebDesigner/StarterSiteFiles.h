#pragma once

#include <string_view>

namespace kiv::webdesigner {

// A file of the built-in starter sites, by its path below their folder
// ("landing/index.html"), as the build linked it in; empty for a path that
// names no such file. Pages hold "{name}" where the project's name goes.
std::string_view starterFile(std::string_view path);

} // namespace kiv::webdesigner
