#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the searcher turns a message into a recall query and its hits into a
// fenced, read-only block of recalled memories for a prompt.
namespace kiv::memory {

namespace searcherprompts {

// The eight section titles in output order.
std::vector<std::string> sectionOrder(std::string_view displayName);
// The title a category is filed under (exact, case-sensitive match).
std::string sectionKey(std::string_view category, std::string_view displayName);

} // namespace searcherprompts

struct SearcherQueryParameters {
    int topK { 0 };
    double minScore { 0 };
};

inline constexpr SearcherQueryParameters kExplicitRecallSearch { 15, 0.2 };
inline constexpr SearcherQueryParameters kOrdinarySearch { 8, 0.35 };
inline constexpr std::string_view kSearcherDisplayName = "User";

// The user message, then a space and the first 200 characters of each of the
// last four messages' text "content", joined by spaces. `history` is a list
// of message objects; anything else adds nothing.
std::string searcherQuery(std::string_view userMessage, const json::Value* history);

// The user asks outright to recall ("remember when", "you said", ...).
bool isExplicitRecall(std::string_view userMessage);

// "(Note: You have N memories about this in '<category>' — most recent:
// <when>)" and a line break, when one category holds at least three of at
// least three hits; `when` is the newest hit's time relative to `now`.
std::optional<std::string> recencyNote(std::span<const IndexSearchResult> results, time::TimePoint now);

// "2 days ago", "in 3 hours": whole words, the largest fitting unit.
std::string relativeTimePhrase(time::TimePoint moment, time::TimePoint now);

// The block, opening "<zuz>\n<memory source=\"recalled\" readonly=\"true\">",
// each memory sanitised and wrapped in the recalled-data markers, grouped by
// section; empty sections are left out.
std::string formatMemoriesForPrompt(std::span<const IndexSearchResult> results, bool isExplicitRecall, std::string_view displayName);

} // namespace kiv::memory
