#pragma once

// Tool families as a feature of the program would hand them to the brain,
// for the tests of the catalogue's bootstrap and the MCP endpoint.

#include "KivBrain/Tools/ToolFamily.h"

#include "KivBase/NlohmannJson.h"

#include <string>
#include <vector>

namespace kiv::brain::test {

using FamilyCall = std::function<Expected<std::string>(const std::string& toolName, const ToolArguments& args)>;

inline nlohmann::json functionDefinition(const std::string& name)
{
    return { { "name", name }, { "description", "The " + name + " tool." },
        { "parameters", { { "type", "object" }, { "properties", { { "text", { { "type", "string" } } } } } } } };
}

// Every listed name has a definition; a call answers "<name> ran" unless
// `call` says otherwise.
inline ToolFamily familyOf(std::vector<std::string> names, FamilyCall call = {})
{
    ToolFamily family;
    family.toolNames = std::move(names);
    family.definition = [](const std::string& name) -> std::optional<nlohmann::json> { return functionDefinition(name); };
    family.execute = call ? std::move(call) : [](const std::string& name, const ToolArguments&) -> Expected<std::string> { return name + " ran"; };
    return family;
}

// The three families that reach cloud services.
inline ToolFamilies cloudFamilies()
{
    return {
        { "webops", familyOf({ "web_search", "web_fetch" }) },
        { "release_stats", familyOf({ "github_release_stats" }) },
        { "music", familyOf({ "generate_music" }) },
        { "runway", familyOf({ "runway_generate_video" }) },
    };
}

} // namespace kiv::brain::test
