#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// What the Intelligence section shows of the memory and the stored chats.
namespace kiv::settings::intelligence {

inline constexpr std::string_view kTotalMemoriesMember = "totalMemories";
inline constexpr std::string_view kCategoriesMember = "categories";

inline constexpr std::string_view kClearTitle = "Clear All Conversations?";
inline constexpr std::string_view kClearMessage = "This permanently deletes all stored conversation history. This cannot be undone.";
inline constexpr std::string_view kBackupsNote = "Backups made before today still hold them.";
// Followed by why the store refused the clear.
inline constexpr std::string_view kClearFailed = "Could not clear conversations: ";

struct MemoryTiles {
    std::int64_t scrolls { 0 };
    std::int64_t categories { 0 };

    friend bool operator==(const MemoryTiles&, const MemoryTiles&) = default;
};

// "totalMemories" when it holds an integer, else 0; the number of entries of
// "categories" when it maps names to integers, else 0.
MemoryTiles memoryTiles(const json::Value& stats);

// The memory's figures as the tiles read them.
json::Value memoryStats(std::int64_t totalMemories, const std::map<std::string, std::int64_t>& categories);

struct HistorySummary {
    std::int64_t conversations { 0 };
    std::int64_t messages { 0 };
    // The database's size as people read it ("12.4 MB").
    std::string size;
};

// "12 conversations · 340 messages", the singular for one.
std::string summaryLine(const HistorySummary& summary);

// The confirmation's message, which says so when older copies remain.
std::string clearMessage(bool olderBackupsKept);

// Whether `backupsDirectory` holds a backup copy made before the local day
// of `now`.
bool holdsBackupsBefore(const std::string& backupsDirectory, time::TimePoint now);

} // namespace kiv::settings::intelligence
