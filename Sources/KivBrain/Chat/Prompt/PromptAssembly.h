#pragma once

#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::chat {

// The access level a chat turn's capability boundary is drawn at.
inline constexpr int chatCapabilityAccessLevel = 5;

// The safety guard's text of what the tools on offer can and cannot do at an
// access level. Unset while no guard is installed, which reads as no text.
using CapabilityBoundary = std::function<std::string(const std::set<std::string>& availableTools, int accessLevel)>;

// The system prompt of a tool-using turn: the constitution, the capability
// boundary, the persona's prompt and, when the coding-agent tool is on offer,
// the rules for when to delegate to it.
std::string composeSystemPrompt(const std::optional<std::string>& persona, const std::set<std::string>& availableTools,
    const CapabilityBoundary& capabilityBoundary = {});

// The user's standing instructions for every chat turn, as the Settings
// page stores them: used while the switch is on, cut to the limit.
inline constexpr std::string_view standingInstructionsEnabledKey = "ai.qavo.kiv.intelligence.systemPromptEnabled";
inline constexpr std::string_view standingInstructionsKey = "ai.qavo.kiv.intelligence.systemPrompt";
inline constexpr std::size_t standingInstructionsLimit = 8000;

// The persona's prompt followed by the standing instructions (trimmed, cut
// to standingInstructionsLimit characters); the prompt as it is when they
// are blank.
std::optional<std::string> withStandingInstructions(const std::optional<std::string>& persona, std::string_view instructions);

// The delegation rules appended when "zuraziru" is among the tools.
std::string_view costDisciplineBlock();

// What the coding agent's prompt carries of the chat so far.
inline constexpr std::size_t historyBlockTurns = 8;
inline constexpr std::size_t historyBlockPerTurnCap = 1200;

// "Earlier in this chat:" followed by one labelled line per earlier user and
// assistant message (the latest user message excluded), each cut to
// perTurnCap characters; nothing when there is no such line.
std::optional<std::string> recentHistoryBlock(const std::vector<ChatStreamRequestBody::Message>& messages, std::size_t maxTurns,
    std::size_t perTurnCap);

enum class LocalTrimming {
    normal,
    aggressive, // the phone's smaller context
};

inline constexpr std::size_t localTrimBudgetCharacters = 12000;
inline constexpr std::size_t localTrimAggressiveBudgetCharacters = 6000;
inline constexpr std::size_t localTrimMessageLimit = 12;
inline constexpr std::size_t localTrimAggressiveMessageLimit = 6;
// Below this remaining budget an older message is dropped rather than cut.
inline constexpr std::size_t localTrimShortestCut = 1200;

// The newest messages that fit a local model's budget, oldest first. The
// newest is always kept whole; the first one that does not fit is cut to its
// head and tail when enough budget is left, and everything older is dropped.
std::vector<ChatStreamRequestBody::Message> trimMessagesForLocal(const std::vector<ChatStreamRequestBody::Message>& messages,
    LocalTrimming trimming);

} // namespace kiv::brain::chat
