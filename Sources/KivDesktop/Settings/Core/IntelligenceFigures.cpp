/*
 * Prepares the memory counts, the chat history summary and the wording of the clear confirmation.
 * memoryStats writes the JSON object that memoryTiles reads back, and the two agree through the
 * shared member names. holdsBackupsBefore answers the question that clearMessage takes as its
 * flag.
 */
#include "KivSettingsCore/IntelligenceFigures.h"

#include "KivSQLite/BackupRunner.h"
#include "KivText/Counted.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace kiv::settings::intelligence {

namespace {

using text::counted;

} // namespace

MemoryTiles memoryTiles(const json::Value& stats)
{
    MemoryTiles tiles;
    if (!stats.is_object())
        return tiles;
    auto total = stats.find(kTotalMemoriesMember);
    if (total != stats.end() && total->is_number_integer())
        tiles.scrolls = total->get<std::int64_t>();
    auto categories = stats.find(kCategoriesMember);
    // One entry that is not an integer voids the whole count: {"a": 1, "b": "x"} gives 0, not 1.
    // The total above is read independently and stays.
    if (categories != stats.end() && categories->is_object()
        && std::all_of(categories->begin(), categories->end(), [](const json::Value& count) { return count.is_number_integer(); }))
        tiles.categories = static_cast<std::int64_t>(categories->size());
    return tiles;
}

json::Value memoryStats(std::int64_t totalMemories, const std::map<std::string, std::int64_t>& categories)
{
    return json::Value { { kTotalMemoriesMember, totalMemories }, { kCategoriesMember, categories } };
}

std::string summaryLine(const HistorySummary& summary)
{
    return counted(summary.conversations, "conversation", "conversations") + " \u00B7 " + counted(summary.messages, "message", "messages");
}

std::string clearMessage(bool olderBackupsKept)
{
    if (!olderBackupsKept)
        return std::string(kClearMessage);
    return std::string(kClearMessage) + " " + std::string(kBackupsNote);
}

bool holdsBackupsBefore(const std::string& backupsDirectory, time::TimePoint now)
{
    const auto today = time::startOfLocalDay(now);
    std::error_code error;
    // With the error code passed, a folder that is missing or cannot be opened yields an empty
    // range, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator(backupsDirectory, error)) {
        auto taken = sqlite::BackupRunner::timeFromFileName(entry.path().filename().string());
        // The age comes from the file name, not the file's timestamps. A copy stamped exactly at
        // local midnight belongs to today and does not count. The file type is checked last, only
        // for names that already qualify.
        if (taken && *taken < today && entry.is_regular_file(error))
            return true;
    }
    return false;
}

} // namespace kiv::settings::intelligence
