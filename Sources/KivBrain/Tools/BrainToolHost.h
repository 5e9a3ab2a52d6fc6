#pragma once

#include "KivBrain/Tools/ToolCapability.h"
#include "KivBrain/Tools/ToolDispatcher.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// Every tool the assistant can call: its definition and, in the host's own
// dispatcher, its executor. Tools may be registered under a module label so
// that a family can remove all of its tools at once.
//
// A registration or removal touches the host and then the dispatcher; the two
// steps are not one atomic change, and a dispatch between them sees the
// dispatcher as it is at that moment.
class BrainToolHost {
public:
    BrainToolHost() = default;
    BrainToolHost(const BrainToolHost&) = delete;
    BrainToolHost& operator=(const BrainToolHost&) = delete;

    // Replaces any tool of the same name, with its capability; with a label,
    // adds the name to that label's set (it stays in the sets of earlier
    // labels too).
    void registerTool(const AnthropicTool& def, ToolExecutor executor, const std::optional<std::string>& module = std::nullopt,
        ToolCapability capability = ToolCapability::unclassified);

    // A tool in the function-definition style of the tool families; its
    // parameters object becomes the schema. Parameters without a JSON form
    // register nothing and leave an earlier tool of that name as it was.
    void registerOpenAIStyle(const std::string& name, const std::string& description, const nlohmann::json& parameters,
        ToolExecutor executor, const std::optional<std::string>& module = std::nullopt, ToolCapability capability = ToolCapability::unclassified);
    // The same for a tool that words its own outcome.
    void registerOpenAIStyle(const std::string& name, const std::string& description, const nlohmann::json& parameters,
        ReportingToolExecutor executor, const std::optional<std::string>& module = std::nullopt,
        ToolCapability capability = ToolCapability::unclassified);

    // Leaves the label sets alone.
    void unregister(const std::string& name);

    // A tool that cannot run on this machine (its driver is another
    // platform's, its program is not installed, it needs the window this
    // program runs without): it is listed nowhere the models or an outside
    // agent are offered tools, registered or not, and a call to it fails
    // with `reason`, which names what is missing.
    void withhold(const std::string& name, std::string reason);

    // Removes every tool named in the label's set, even one that meanwhile
    // belongs to another label, then forgets the label.
    void unregisterTools(const std::string& module);

    // All definitions of the tools that can run, sorted by name.
    std::vector<AnthropicTool> currentTools() const;
    // All definitions in the order their names were first registered: the
    // catalogue's order, family by family. Replacing a tool keeps its place.
    std::vector<AnthropicTool> toolsInCatalogueOrder() const;
    ToolDispatcher& currentDispatcher() { return m_dispatcher; }
    // The tools that can run, sorted ascending.
    std::vector<std::string> registeredNames() const;
    // What the registered tool of that name can do; unclassified for a name
    // the host does not hold.
    ToolCapability capabilityOf(std::string_view name) const;

private:
    void registerReporting(const AnthropicTool& def, ReportingToolExecutor executor, const std::optional<std::string>& module,
        ToolCapability capability);

    mutable std::mutex m_mutex;
    std::map<std::string, AnthropicTool> m_defs;
    std::map<std::string, ToolCapability, std::less<>> m_capabilities;
    std::map<std::string, std::uint64_t, std::less<>> m_registeredAt;
    std::uint64_t m_nextRegistration { 0 };
    ToolDispatcher m_dispatcher;
    std::map<std::string, std::set<std::string>> m_moduleTools;
    std::set<std::string, std::less<>> m_withheld;
};

} // namespace kiv::brain
