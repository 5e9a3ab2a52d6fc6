#pragma once

#include <string_view>

namespace kiv::brain::builtinagents {

// The lead agent's name, as the agent registry lists it and every screen
// that names the default agent shows it.
inline constexpr std::string_view leadName = "Vello";

} // namespace kiv::brain::builtinagents
