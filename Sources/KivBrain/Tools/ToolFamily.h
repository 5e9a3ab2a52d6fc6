#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Tools/ToolDispatcher.h"
#include "KivBrain/Tools/ToolNeeds.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// A group of tools a feature offers the models: its names in a fixed order, a
// function-style definition {name, description, parameters} per name (nothing
// for a name it does not know), and the call itself. A failed call is an
// error, which the model reads and the client sees as a failed call.
struct ToolFamily {
    std::vector<std::string> toolNames;
    std::function<std::optional<nlohmann::json>(const std::string& name)> definition {};
    std::function<Expected<std::string>(const std::string& toolName, const ToolArguments& args)> execute {};
    // Set by a family whose errors are sentences written for the model: they
    // are told as they stand, without the "<label> tool error: " in front.
    bool errorsWorded { false };
    // What every tool of the family needs to run here, and what single tools
    // need beyond that, by name.
    std::vector<ToolNeed> needs {};
    std::map<std::string, std::vector<ToolNeed>, std::less<>> toolNeeds {};

    std::vector<ToolNeed> needsOf(std::string_view name) const
    {
        auto all = needs;
        if (auto found = toolNeeds.find(name); found != toolNeeds.end())
            all.insert(all.end(), found->second.begin(), found->second.end());
        return all;
    }
};

// The families the program's features provide, by family label ("webops",
// "canvas", ...). A feature that is not part of the program has no entry and
// contributes no tools.
using ToolFamilies = std::map<std::string, ToolFamily, std::less<>>;

} // namespace kiv::brain
