#pragma once

#include <source_location>
#include <string>

namespace kiv::immune {

// How a site names its source file: "ToolRegistry.cpp", or its stem
// "ForemanRoutes" where the publisher's events are read that way.
enum class SiteFile {
    name,
    stem,
};

// The "site" context entry of a publisher: its source file and the line, as
// "ToolRegistry.cpp:95".
std::string immuneSite(SiteFile file = SiteFile::name, std::source_location location = std::source_location::current());

} // namespace kiv::immune
