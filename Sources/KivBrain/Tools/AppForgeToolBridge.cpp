#include "KivBrain/Tools/AppForgeToolBridge.h"

namespace kiv::brain {

void DidOduraMCPBridge::install(const ToolFamily& family)
{
    ExecuteTool execute;
    if (family.execute) {
        execute = [run = family.execute, worded = family.errorsWorded](const std::string& name, const ToolArguments& args) -> DispatchResult {
            auto result = run(name, args);
            if (!result)
                return { worded ? result.error().message : "forge tool '" + name + "' threw: " + result.error().message, true };
            const bool failed = answerReportsFailure(*result);
            return { std::move(*result), failed };
        };
    }
    std::lock_guard lock(m_mutex);
    m_toolNames = family.toolNames;
    m_definitionFor = family.definition;
    m_executeTool = std::move(execute);
}

std::vector<std::string> DidOduraMCPBridge::toolNames() const
{
    std::lock_guard lock(m_mutex);
    return m_toolNames;
}

DidOduraMCPBridge::DefinitionFor DidOduraMCPBridge::definitionFor() const
{
    std::lock_guard lock(m_mutex);
    return m_definitionFor;
}

DidOduraMCPBridge::ExecuteTool DidOduraMCPBridge::executeTool() const
{
    std::lock_guard lock(m_mutex);
    return m_executeTool;
}

} // namespace kiv::brain
