#pragma once

#include <source_location>
#include <string>

namespace kiv::immune {

// The "site" context entry of a publisher: its source file's name and the
// line, as "ToolRegistry.cpp:95".
std::string immuneSite(std::source_location location = std::source_location::current());

} // namespace kiv::immune
