#pragma once

#include <string_view>

namespace kiv::brain {

// The settings that hand work to the coding agent, read alike by the chat's
// routing, the companion relay and the harness tools.

// Coding-agent routing on: the tools queue work and the relay may route to it.
inline constexpr std::string_view routeToCCKey = "kiv.wt.routeToCC";
// Set, no phone turn goes to the coding agent whatever else is on.
inline constexpr std::string_view iosKillSwitchSettingKey = "kiv.wt.routeToCC.killSwitch";
// The folder a routed task works in; unset, each caller uses its own default.
inline constexpr std::string_view codingAgentWorkDirSettingKey = "kiv.wt.ccWorkDir";

} // namespace kiv::brain
