#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Weaving/ContextBudget.h"
#include "KivMemory/Weaving/ContextSections.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// What one weave is about.
struct WeaveRequest {
    std::string agentID;
    std::string channelKey;
    std::string userMessage;
    std::optional<std::string> platform;
    ContextBudget budget;
    std::int64_t accessLevel { 0 };
    std::vector<std::string> toolNames;
    // Chat messages, each an object with "role" and "content".
    json::Value conversationHistory = json::Value::array();
    std::int64_t delegationDepth { 0 };
};

// Turns what the memory knows about a turn into one block of system-prompt
// text that fits the model's window: the sections are generated at the same
// time, fitted into the budget by priority (cut or left out when they do not
// fit) and followed by the fixed guidance blocks. Holds no state.
class ContextWeaver {
public:
    static constexpr std::int64_t kMinimumAvailableTokens = 1000;
    static constexpr std::string_view kTruncationMarker = "\n[... truncated for context budget]";
    static constexpr std::string_view kCodingAgentTool = "zuraziru";

    struct Options {
        ContextSources sources;
        std::function<time::TimePoint()> now {};
        // Seconds since the system booted.
        std::function<std::int64_t()> uptimeSeconds {};
    };

    explicit ContextWeaver(Options options);

    std::string weave(const WeaveRequest& request) const;

private:
    std::map<ContextSection, std::string> generateSections(const WeaveRequest& request) const;

    Options m_options;
};

// The budget's window less the reply's share and the message, never below
// 1000 tokens.
std::int64_t availableTokens(const ContextBudget& budget, std::string_view userMessage);

// The section texts taken, in priority order: a section over its cap is cut
// at a line break, one that would overflow the window is left out unless
// required.
std::vector<std::string> fitSections(const ContextBudget& budget, std::int64_t available, const std::map<ContextSection, std::string>& texts);

// The memory-confidence block; empty for 1 to 4 hits.
std::string confidenceGuidance(std::string_view userMessage, const std::vector<std::string>& toolNames, std::int64_t memoryHits);

// "late night", "morning", "afternoon", "evening" or "night"; "afternoon"
// when the hour is unknown.
std::string_view partOfDay(std::optional<int> hour);

// The current time in the user's locale and time zone, and the uptime.
std::string awarenessBlock(time::TimePoint now, std::int64_t uptimeSeconds);

// Lines of the recalled-memory text that look like recalled entries.
std::int64_t memoryHitLines(std::string_view retrieved);

} // namespace kiv::memory
