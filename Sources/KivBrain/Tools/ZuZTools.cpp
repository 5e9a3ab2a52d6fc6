/*
 * Builds the memory tool family: names and definitions are read from the shared definition list,
 * while calls go through one executor over the index.
 */
#include "KivBrain/Tools/ZuZTools.h"

#include "KivBase/Json.h"
#include "KivMemory/ZuZ/ZuZToolDefinitions.h"
#include "KivMemory/ZuZ/ZuZToolExecutor.h"

namespace kiv::brain {

ToolFamily zuzToolFamily(std::shared_ptr<memory::ZuZMemoryIndex> index)
{
    auto executor = std::make_shared<memory::ZuZToolExecutor>(std::move(index));
    ToolFamily family;
    for (auto name : memory::ZuZToolDefinitions::toolNames)
        family.toolNames.emplace_back(name);
    // The definitions come wrapped as {"type":"function","function":{...}}.
    family.definition = [](const std::string& name) -> std::optional<nlohmann::json> {
        // Kept in a named local because `function` points into it until the inner object has been
        // copied into the result.
        auto definition = memory::ZuZToolDefinitions::definition(name);
        const auto* function = definition ? json::find(*definition, "function") : nullptr;
        if (!function || !function->is_object())
            return std::nullopt;
        return *function;
    };
    // The lambda holds a share of the executor, so the executor lives as long as the family or a
    // copy of this callback does.
    family.execute = [executor](const std::string& toolName, const ToolArguments& args) -> Expected<std::string> {
        return executor->execute(toolName, nlohmann::json(args));
    };
    family.errorsWorded = true;
    return family;
}

} // namespace kiv::brain
