#pragma once

#include <string_view>

namespace kiv::base {

// How the desktop marks the requests it makes to its own brain's gateway, so
// the gateway's log keeps them to its debug lines: a person reads the lines
// of what they and their other programs asked, not the window's own
// traffic. Taken only from this computer.
inline constexpr std::string_view inAppClientHeader = "X-Kiv-Client";
inline constexpr std::string_view inAppClientName = "desktop";

} // namespace kiv::base
