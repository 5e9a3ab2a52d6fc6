#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivMemory/Army/ArmyLog.h"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The librarian's work on one exchange that needs neither a model nor the
// index: which exchanges are never mined, the extraction and episode prompts,
// reading the model's reply into memories and screening them.
namespace kiv::memory {

// One memory proposed by extraction.
struct ExtractedMemory {
    std::string text;
    std::string category;
    double importance { 0.5 };
    std::vector<std::string> entities;

    friend bool operator==(const ExtractedMemory&, const ExtractedMemory&) = default;
};

// The eleven categories a stored memory may carry, in order.
std::span<const std::string_view> allowedCategories();
bool isAllowedCategory(std::string_view category);

// The tools whose use keeps an exchange out of long-term memory: those that
// read notes, files, mail, messages, contacts, calendars, reminders, the
// clipboard, the keychain or the screen, or drive the desktop and its apps.
bool isExtractionExcludedTool(std::string_view toolName);
// The excluded tools among those an exchange ran, in name order.
std::vector<std::string> sensitiveToolsUsed(const std::set<std::string, std::less<>>& executedToolNames);
// "Extraction skipped — sensitive tools: " and the names joined with ", ".
std::string extractionSkippedLine(const std::vector<std::string>& sensitiveTools);

// The valid objects as memories, in order; invalid ones are skipped.
std::vector<ExtractedMemory> parseExtracted(const json::Value& objects);

// The memories of an extraction reply: a bare array, an object holding the
// array under "memories", "facts" or "items", or either inside a ```json
// fence. Fails with the health detail to report ("extraction JSON parse
// failed (model=…, head=…)" and the like); traces go to `log`.
Expected<std::vector<ExtractedMemory>> parseExtractionReply(std::string_view reply, std::string_view model, const ArmyLog& log);

// The assistant describing itself ("I am an AI made by …").
bool looksLikeAssistantIdentityClaim(std::string_view text);

// Unordered pairs of a memory's entities, in entity order.
struct CoMentionLink {
    std::string subject;
    std::string object;

    friend bool operator==(const CoMentionLink&, const CoMentionLink&) = default;
};
std::vector<CoMentionLink> coMentionLinks(std::span<const ExtractedMemory> memories);

// The episode summary as the model wrote it, without quotes around it;
// nothing for the skip token, an empty reply or a garbage text.
std::optional<std::string> cleanEpisodeSummary(std::string_view reply);

namespace librarianprompts {

inline constexpr std::size_t kExchangeCutCharacters = 2000;
inline constexpr std::size_t kExchangePromptCharacters = 1500;
inline constexpr std::size_t kEpisodePromptCharacters = 1000;

// Empty without skills; else the paragraph that adds skill_learning.
std::string skillContext(std::span<const std::string> activeSkillIDs);
std::string extractionPrompt(std::string_view userMessage, std::string_view assistantResponse,
    std::span<const std::string> activeSkillIDs);
std::string episodePrompt(std::string_view userMessage, std::string_view assistantResponse);

} // namespace librarianprompts

} // namespace kiv::memory
