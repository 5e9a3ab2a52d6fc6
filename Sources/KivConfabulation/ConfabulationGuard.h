#pragma once

#include "KivConfabulation/ClaimDetector.h"
#include "KivConfabulation/Confabulation.h"
#include "KivText/Regex.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The reply confabulation guard: finds claims of actions that no tool call of
// the turn backs, and writes the capability boundary that tells a model which
// tools it has. Stateless; its tables are built once, on first use.
namespace kiv::confabulation::confabulationguard {

// Receives the note about an agent's unbacked claims; the guard waits for it.
using NoteSink = std::function<void(const std::string& agentID, const std::string& note)>;

std::vector<Confabulation> detect(std::string_view responseText, const ToolSet& toolCallsMade);
bool containsConfabulation(std::string_view responseText, const ToolSet& toolCallsMade);
// The reply without the sentences that hold unbacked claims.
FilteredReply filterBeforeDelivery(std::string_view responseText, const ToolSet& toolCallsMade);
bool containsBannedPhrases(std::string_view responseText, const ToolSet& toolCallsMade);

// Announcements and stalling phrases that stream filters strip (each with an
// empty replacement). The guard applies none of them itself.
std::span<const text::PatternSource> streamingStripPatterns();

// The note for the findings (nothing for none), handed to `sink` when given.
std::optional<std::string> logAndLearn(const std::vector<Confabulation>& findings, std::string_view agentID,
    const NoteSink& sink = {});

// The access level is accepted for callers and does not change the text.
std::string capabilityBoundary(const ToolSet& availableTools, int accessLevel);

const ToolSet& pointPersonToolSet();
bool isPointPersonToolSet(const ToolSet& tools);
std::string_view pointPersonBoundary();


} // namespace kiv::confabulation::confabulationguard
