#pragma once

#include "KivBase/Json.h"
#include "KivMemory/Documents/DocumentStore.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class MemoryIndex;
class ZuVUraz;

// The stores a weave reads. An empty slot is a store that is not there and
// gives its section nothing.
struct ContextSources {
    std::function<std::int64_t()> memoryCount {};
    std::function<std::vector<IndexEntry>()> pinnedMemories {};
    std::function<std::vector<StreamStore::StreamEvent>(const std::string& channelKey, std::size_t limit)> recentStream {};
    // The searcher's recalled-memory block for the message and history.
    std::function<std::string(const std::string& userMessage, const json::Value& history)> recallMemories {};
    std::function<std::vector<DocumentSearchResult>(const std::string& query, std::int64_t topK, double minScore)> searchDocuments {};
    // The entity index's names (lower-cased, as it keys them).
    std::function<std::vector<std::string>()> entityNames {};
    std::function<std::vector<Relationship>(const std::string& entity)> entityRelationships {};
    // Resident memories tagged with the entity, most important first.
    std::function<std::vector<IndexSearchResult>(const std::string& entity, std::int64_t topK)> memoriesTaggedWith {};

    // The program's stores; any of the pointers may be null.
    static ContextSources over(MemoryIndex& index, StreamStore* stream, EntityGraph* graph, DocumentStore* documents, ZuVUraz* army);
};

inline constexpr std::size_t kRecentStreamEvents = 30;
inline constexpr std::size_t kHistoryFallbackMessages = 20;
inline constexpr std::size_t kToolResultCharacters = 200;
inline constexpr std::int64_t kDocumentTopK = 3;
inline constexpr double kDocumentMinScore = 0.4;
inline constexpr std::size_t kDocumentExcerptCharacters = 400;
inline constexpr std::size_t kMatchedEntityLimit = 5;
inline constexpr std::size_t kRelationshipsPerEntity = 5;
inline constexpr std::int64_t kEntityMemorySearchTopK = 6;
inline constexpr std::size_t kEntityMemoryExcerpts = 2;
inline constexpr std::size_t kEntityExcerptCharacters = 100;

// "OFF", "CHAT", "READ", "WRITE", "EXEC", "FULL"; "UNKNOWN" otherwise.
std::string_view accessLevelName(std::int64_t level);

// The behaviour rules and the access summary.
std::string buildBehaviorAndAccess(std::int64_t accessLevel, const std::vector<std::string>& toolNames, std::int64_t memoryCount);

std::string pinnedMemoriesBlock(const std::vector<IndexEntry>& pinned);

// The channel's events, or, when it has none, the tail of the chat history.
std::string recentStreamBlock(const std::vector<StreamStore::StreamEvent>& events, const json::Value& history, std::size_t maxEvents);

std::string retrievedMemoryBlock(std::string_view recalled, const std::vector<DocumentSearchResult>& documents);

// The messaging platform's formatting note; nothing for an unknown name.
std::string platformNote(const std::optional<std::string>& platform);

// The stored entities the message mentions, with their relationships or,
// lacking those, excerpts of memories tagged with them.
std::string entitiesBlock(std::string_view userMessage, const ContextSources& sources);

} // namespace kiv::memory
