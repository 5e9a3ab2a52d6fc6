#pragma once

#include <string>
#include <string_view>

namespace kiv::videogen::runwaycanvas {

// The page shown while the service makes the video.
std::string placeholder(std::string_view title, std::string_view prompt);
// The page shown when making it failed.
std::string error(std::string_view title, std::string_view prompt, std::string_view message);

} // namespace kiv::videogen::runwaycanvas
