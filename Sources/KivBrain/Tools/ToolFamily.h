#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Tools/ToolDispatcher.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// A group of tools a feature offers the models: its names in a fixed order, a
// function-style definition {name, description, parameters} per name (nothing
// for a name it does not know), and the call itself. A family reports its
// own problems in the result text; a failure is the unexpected.
struct ToolFamily {
    std::vector<std::string> toolNames;
    std::function<std::optional<nlohmann::json>(const std::string& name)> definition;
    std::function<Expected<std::string>(const std::string& toolName, const ToolArguments& args)> execute;
};

// The families the program's features provide, by family label ("webops",
// "canvas", ...). A feature that is not part of the program has no entry and
// contributes no tools.
using ToolFamilies = std::map<std::string, ToolFamily, std::less<>>;

} // namespace kiv::brain
