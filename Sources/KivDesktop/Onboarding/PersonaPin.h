#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::onboarding {

// Sets "preferredModel" to `modelID` in every foreground persona file
// (*.json, any letter case) of `agentsDirectory` that names another model,
// leaving every other key of the file as it was: the agent files hold more
// than the persona's own keys. Answers the ids it changed; a missing folder
// and each file that cannot be written are logged under `logTag`.
std::vector<std::string> pinForegroundPersonasOnDisk(const std::string& agentsDirectory, const std::string& modelID, std::string_view logTag);

} // namespace kiv::onboarding
