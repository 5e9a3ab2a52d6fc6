#pragma once

#include "KivSQLite/StoreState.h"

#include "KivBase/Time.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// Who may read a memory; stored by raw value in vectors.db.
enum class MemorySensitivity : int {
    public_ = 0,    // may be shown to every reader
    internal_ = 1,  // ordinary personal memory, the default
    sensitive = 2,  // family, relationships, addresses, age and the like
    restricted = 3, // money, health, legal and identity-document matters
};

// 0 to 3; anything else is no sensitivity.
std::optional<MemorySensitivity> sensitivityFromRaw(int64_t raw);
inline int rawValue(MemorySensitivity sensitivity) { return static_cast<int>(sensitivity); }

// The category of a conversation's summary: the army stores one per session
// and the repair cycle condenses the week-old ones into facts.
inline constexpr std::string_view kEpisodeCategory = "episode";

// What every form of a remembered item carries.
struct MemoryItem {
    int64_t id { 0 };
    std::string text;
    std::string category;
    std::string source;
    time::TimePoint timestamp {};
    double importance { 0 };

    friend bool operator==(const MemoryItem&, const MemoryItem&) = default;
};

// One remembered item of the semantic memory, as a row of vectors.db reads.
struct IndexEntry : MemoryItem {
    std::vector<std::string> entities;
    time::TimePoint lastAccessedAt {};
    int64_t accessCount { 0 };
    bool pinned { false };
    double confidence { 0.8 };
    MemorySensitivity sensitivity { MemorySensitivity::internal_ };

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// One hit of the memory index's own searches; higher scores are better.
struct IndexSearchResult : MemoryItem {
    double score { 0 };
    int rank { 0 };
    MemorySensitivity sensitivity { MemorySensitivity::internal_ };

    friend bool operator==(const IndexSearchResult&, const IndexSearchResult&) = default;
};

// Why a memory was not added or changed. Only the store reasons mean the
// file should have taken the write and did not; the others are the index
// declining it.
struct AddRefusal {
    enum class Reason {
        notReady,
        emptyText,
        duplicate,
        notEmbedded,
        // The memory to change is in neither the hot set nor the file.
        notFound,
        // Another connection (another program) held the file past the busy timeout.
        storeBusy,
        // The file is damaged or not a database.
        storeDamaged,
        // The disk has no room for the write.
        diskFull,
        storeFailed,
    };
    Reason reason { Reason::storeFailed };
    // Names the cause and, for the store reasons, the file and the fix.
    std::string message;
    // For the store reasons: what the person does, as the message ends.
    std::string fix {};
    // For a duplicate: the memory that already holds the text.
    std::optional<int64_t> existingID {};

    bool isStoreFailure() const
    {
        return reason == Reason::storeBusy || reason == Reason::storeDamaged || reason == Reason::diskFull || reason == Reason::storeFailed;
    }
};

// Where the memory files' backups are, as the texts name it.
inline constexpr std::string_view kMemoryBackupsFolder = "backups/memory";

// Why a memory file did not take a write, from SQLite's result code and
// message right after the failed statement: "<action> in <path> failed:
// <cause>; <advice>", the advice by the cause (a held file, a damaged one, a
// full disk) as every store's write road words it.
AddRefusal storeRefusal(std::string_view action, std::string_view path, int resultCode, std::string_view cause);

// A memory file SQLite found damaged at its open: "<path> cannot be read:
// <cause>; restore it from a backup in backups/memory".
AddRefusal unreadableRefusal(std::string_view path, std::string_view cause);

// A memory file that could not serve at its open, for any cause:
// "<path> cannot be read: <reason>; <fix>".
AddRefusal stateRefusal(const sqlite::StoreState& state);

// The new memory's id, or why there is none.
using AddResult = std::expected<int64_t, AddRefusal>;

// How many stored memories a change or deletion reached (0: no row had the
// id), or why the file was not changed. The index mirrors a write only after
// it succeeded, so a failure leaves what searches see as the file holds it.
using WriteResult = std::expected<int64_t, AddRefusal>;

// Embedding vectors in vectors.db: consecutive little-endian doubles, no header.
std::string encodeEmbedding(const std::vector<double>& vector);
// floor(size / 8) doubles; fewer than 8 bytes give an empty vector.
std::vector<double> decodeEmbedding(std::string_view blob);

} // namespace kiv::memory
