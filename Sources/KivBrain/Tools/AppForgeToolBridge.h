#pragma once

#include "KivBrain/Tools/ToolFamily.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// The app-forge tools' names, definitions and executor, as the desktop fills
// them, so brain code can reach those tools without depending on the module
// maker. Empty until filled.
class DidOduraMCPBridge {
public:
    using DefinitionFor = std::function<std::optional<nlohmann::json>(const std::string& name)>;
    using ExecuteTool = std::function<DispatchResult(const std::string& name, const ToolArguments& args)>;

    // Fills the slots from the app-forge family. A failing call is a failed
    // result, told in the family's words when it words its errors, else as
    // "forge tool '<name>' threw: <description>".
    void install(const ToolFamily& family);

    std::vector<std::string> toolNames() const;
    DefinitionFor definitionFor() const;
    ExecuteTool executeTool() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_toolNames;
    DefinitionFor m_definitionFor;
    ExecuteTool m_executeTool;
};

} // namespace kiv::brain
