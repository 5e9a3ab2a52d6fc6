#pragma once

#include "KivBase/MainQueue.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivMindCore/GatewayFetch.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mind {

struct ToolEntry {
    std::string id;
    std::string displayName;
    std::string description;
    friend bool operator==(const ToolEntry&, const ToolEntry&) = default;
};

// One family of tools: the text of their names before the first "_".
struct ToolGroup {
    std::string prefix;
    std::string displayName;
    std::vector<ToolEntry> tools;
};

// The tools the brain offers the assistant, for the Mind page's tools card:
// one GET of "/v1/tools" per fetch, at most one in flight; a failed fetch
// keeps the last list and says why. Main thread only.
class ToolsCardClient {
public:
    static constexpr std::chrono::seconds kTimeout { 10 };
    static constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kShownDescriptionCharacters = 500;

    ToolsCardClient(desktop::InAppGateway gateway, MainQueue& mainQueue);

    const std::vector<ToolEntry>& tools() const { return m_tools; }
    bool isLoading() const { return m_fetch.isLoading(); }
    const std::optional<std::string>& error() const { return m_fetch.error(); }

    void fetchTools(std::function<void()> done = {});

    // The tools of a "/v1/tools" answer, or why it is not one.
    static Expected<std::vector<ToolEntry>> decode(std::string_view body);
    // The tools whose name holds the trimmed, lower-cased query.
    static std::vector<ToolEntry> filtered(const std::vector<ToolEntry>& tools, std::string_view query);
    // Families in their order ("Misc", the names without "_", last), each sorted by name.
    static std::vector<ToolGroup> grouped(const std::vector<ToolEntry>& tools);
    // "Loading...", "Error: …", "No tools registered", "3 of 120 tools" or "120 tools".
    std::string subtitle(std::string_view query) const;

    std::function<void()> changed;

private:
    desktop::InAppGateway m_gateway;
    std::vector<ToolEntry> m_tools;
    GatewayFetch m_fetch;
};

} // namespace kiv::mind
