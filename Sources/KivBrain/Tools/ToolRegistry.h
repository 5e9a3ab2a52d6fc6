#pragma once

#include "KivBrain/Models/ImmunePublisher.h"

#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::brain {

// One tool as an agent's catalogue describes it.
struct ToolDefinition {
    std::string id; // the tool name, unique in a registry
    std::string displayName;
    std::string description;
    std::string jsonSchema; // UTF-8 JSON text of the argument schema, kept byte for byte

    bool operator==(const ToolDefinition&) const = default;
};

// An agent would be offered more tools than one model call should carry.
struct ToolError {
    std::size_t requested { 0 }; // how many tools the allow-list selected
    std::string message;
};

// The per-agent view of a tool catalogue: descriptions with display names,
// handed to an agent only as far as its allow-list and the surface cap go.
// Calls are serialised by one mutex; callers make their own instance.
class ToolRegistry {
public:
    static constexpr std::size_t surfaceCap = 30;

    // `immunePublisher` hears of every refused selection; empty, nothing does.
    explicit ToolRegistry(ImmunePublisher immunePublisher = {});
    ToolRegistry(const ToolRegistry&) = delete;
    ToolRegistry& operator=(const ToolRegistry&) = delete;

    // Replaces a definition of the same id; with a label, adds the id to that
    // label's set (it stays in the sets of earlier labels too).
    void registerTool(const ToolDefinition& definition, const std::optional<std::string>& module = std::nullopt);
    // Removes every id in the label's set, then the label; an unknown label changes nothing.
    void unregisterTools(const std::string& module);

    // Sorted by id.
    std::vector<ToolDefinition> all() const;
    std::optional<ToolDefinition> get(const std::string& id) const;

    // The registered tools named by the allow-list, sorted by id; unknown
    // names are skipped and an empty list selects nothing. More than
    // `surfaceCap` selected fails with their count and an immune event.
    std::expected<std::vector<ToolDefinition>, ToolError> tools(
        const std::string& agentID, const std::vector<std::string>& allowList) const;

private:
    const ImmunePublisher m_immunePublisher;
    mutable std::mutex m_mutex;
    std::map<std::string, ToolDefinition> m_tools;
    std::map<std::string, std::set<std::string>> m_moduleTools;
};

} // namespace kiv::brain
