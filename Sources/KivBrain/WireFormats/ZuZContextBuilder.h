#pragma once

#include "KivBrain/WireFormats/ZuZContext.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// Turns recalled memory into "hybrid_v1" records. Pure functions: bounded in
// entry count, text length and encoded size for prompts and clients; uncapped
// for the change feed.
namespace zuzcontextbuilder {

inline constexpr std::size_t maxEntriesPerInjection = 10;
inline constexpr std::size_t maxCharsPerEntryText = 400;
inline constexpr std::size_t maxSerializedBytes = 8192;
// The scope of a pinned memory: always loaded with the profile, not matched to the message.
inline constexpr std::string_view pinnedScope = "always-loaded profile (not matched to the message)";

// A stream event reduced to what an episode entry needs.
struct StreamEventView {
    std::int64_t id { 0 };
    time::TimePoint timestamp {};
    std::string channelKey;
    std::optional<std::string> agentID;
    std::string content;
};

struct TruncatedText {
    std::string text;
    bool shortened { false };
};

// At most 400 user-perceived characters: a longer text is cut at the last
// white space among its final 16 kept characters (if any) and ends in "…".
TruncatedText truncateText(std::string_view text);

// The first 10 entries, then dropped from the end until the entries encode
// (slashes escaped) in at most 8192 bytes; one entry always survives.
std::vector<ZuZContextEntry> applyCaps(std::vector<ZuZContextEntry> entries);

// Pinned memories, then search results, then stream events, capped.
ZuZContext buildContext(const std::vector<memory::IndexSearchResult>& searchResults, const std::vector<memory::IndexEntry>& pinned,
    const std::vector<StreamEventView>& streamEvents, std::string_view strategy, bool rejectedLowConfidence);

ZuZContext buildFactContext(const std::vector<memory::IndexSearchResult>& searchResults, std::string_view strategy,
    bool rejectedLowConfidence);

// Every fact, then every stream event; texts shortened, nothing dropped.
std::vector<ZuZContextEntry> buildSnapshotEntries(const std::vector<memory::IndexEntry>& facts, const std::vector<StreamEventView>& streams);

} // namespace zuzcontextbuilder

} // namespace kiv::brain
