#pragma once

#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <string>
#include <vector>

namespace kiv::brain::test {

// The tools' names, in their order.
inline std::vector<std::string> namesOf(const std::vector<AnthropicTool>& tools)
{
    std::vector<std::string> names;
    for (const AnthropicTool& tool : tools)
        names.push_back(tool.name);
    return names;
}

} // namespace kiv::brain::test
