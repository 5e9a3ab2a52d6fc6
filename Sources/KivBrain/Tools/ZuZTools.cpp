#include "KivBrain/Tools/ZuZTools.h"

#include "KivBase/Json.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivMemory/ZuZ/ZuZToolDefinitions.h"
#include "KivMemory/ZuZ/ZuZToolExecutor.h"

namespace kiv::brain {

void registerZuZTools(BrainToolHost& host, std::shared_ptr<memory::ZuZMemoryIndex> index)
{
    auto executor = std::make_shared<memory::ZuZToolExecutor>(std::move(index));
    for (auto name : memory::ZuZToolDefinitions::toolNames) {
        auto definition = memory::ZuZToolDefinitions::definition(name);
        const auto* function = definition ? json::find(*definition, "function") : nullptr;
        if (!function || !function->is_object())
            continue;
        const auto* toolName = json::find(*function, "name");
        const auto* description = json::find(*function, "description");
        const auto* parameters = json::find(*function, "parameters");
        if (!toolName || !toolName->is_string() || !description || !description->is_string() || !parameters || !parameters->is_object())
            continue;
        std::string bound = toolName->get<std::string>();
        AnthropicTool tool { bound, description->get<std::string>(), json::dump(*parameters) };
        host.registerTool(tool, [executor, bound](const ToolArguments& args) -> Expected<std::string> {
            return executor->execute(bound, nlohmann::json(args));
        });
    }
}

} // namespace kiv::brain
