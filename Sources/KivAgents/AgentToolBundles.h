#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::agents {

enum class CapabilityCategory {
    web,
    files,
    execution,
    calendar,
    automation,
    screen,
    clipboard,
    system,
    search,
    notifications,
    network,
    scripting,
    memory,
    images,
    browser,
    notes,
    codeIntelligence,
    git,
    music,
    creative,
    video,
    audio,
    imageEdit,
    modeling3d,
    animation,
    community,
    webDesign,
    mesh,
    shortcuts,
    context,
    email,
    perception,
    vantiro,
    contacts,
    navigation,
};

inline constexpr std::size_t capabilityCategoryCount = 35;

// Every category in declaration order.
const std::array<CapabilityCategory, capabilityCategoryCount>& allCapabilityCategories();

// The raw value, which is also the label and the JSON form ("3D Modeling").
std::string_view rawValue(CapabilityCategory category);
std::string_view label(CapabilityCategory category);
std::string_view icon(CapabilityCategory category);
// Exact comparison, case included.
std::optional<CapabilityCategory> capabilityCategory(std::string_view rawValue);

// What one agent is equipped for; data only, nothing filters tools by it.
struct AgentToolBundle {
    std::string agentID;
    std::set<CapabilityCategory> categories;
    std::vector<std::string> extraTools;
    std::string description;

    bool operator==(const AgentToolBundle&) const = default;

    // The categories plus memory and system, which every agent has.
    std::set<CapabilityCategory> allCategories() const;
};

namespace agenttoolbundles {

const AgentToolBundle& vello();
const AgentToolBundle& yarrick();
const AgentToolBundle& tulla();

// The built-in bundle of the id lower-cased, else the fallback bundle for the
// id as given.
AgentToolBundle bundle(std::string_view agentID);

// vello, yarrick, tulla.
std::vector<AgentToolBundle> allBundles();

} // namespace agenttoolbundles

} // namespace kiv::agents
