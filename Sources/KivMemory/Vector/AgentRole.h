#pragma once

#include "KivMemory/Vector/MemoryRecords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::memory {

// The party a recall reads memory for; each may read some sensitivities.
enum class AgentRole {
    directUser,   // the user directly
    vello,        // the built-in lead assistant persona
    kolgar,       // the built-in critic persona
    drevn,        // the built-in repair persona
    background,   // background work
    sharedExport, // shared or exported output
};

inline constexpr std::array<AgentRole, 6> allAgentRoles {
    AgentRole::directUser,
    AgentRole::vello,
    AgentRole::kolgar,
    AgentRole::drevn,
    AgentRole::background,
    AgentRole::sharedExport,
};

std::string_view rawValue(AgentRole role);
// Exact, case-sensitive match of a raw value.
std::optional<AgentRole> agentRoleFromRaw(std::string_view raw);
// "role:" and the raw value.
std::string auditTag(AgentRole role);
bool canRead(AgentRole role, MemorySensitivity sensitivity);

// The memory index's decay bookkeeping and the rule that gives a new memory
// its sensitivity.
class MemoryDecay {
public:
    // Category rules first ("identity", "artifact"), then phrases of the
    // lower-cased text (restricted before sensitive), then "technical" and
    // "fact" as public; plain substring tests, so "son" matches "reason".
    static MemorySensitivity classifySensitivity(std::string_view text, std::string_view category);

    int64_t searchesSinceLastAccessUpdate { 0 };
    std::unordered_map<int64_t, double> pendingImportanceUpdates;
};

} // namespace kiv::memory
