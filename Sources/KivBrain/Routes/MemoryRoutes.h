#pragma once

#include "KivBase/Json.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivConfig/AccessLevel.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kiv::memory {
class EntityGraph;
class MemoryFileHealth;
class MemoryHealth;
class MemoryStore;
class MemoryIndex;
class MemorySyncFeed;
class RoDIzuduzUverur;
class ZuVUraz;
}

namespace kiv::brain {

// The memory router's calls as the "/v1/memory/" routes make them. An empty
// slot answers as a missing service: 503 "store unavailable".
struct MemoryRouterCalls {
    // Hits best first, each {"id", "text", "category", "source", "timestamp", "importance", "score"}.
    std::function<json::Value(const std::string& query, std::int64_t topK)> searchMemories;
    std::function<memory::AddResult(const std::string& text, const std::string& category, double importance)> addMemory;
    // Returns at once; extraction runs in the background.
    std::function<void(const std::string& userMessage, const std::string& assistantResponse, const std::string& model)> processExchange;
    std::function<memory::WriteResult(std::int64_t id)> removeMemory;
    // Returns when one full repair cycle has finished.
    std::function<void()> triggerRepair;
    // Exchanges the librarian's full queue dropped unread since the start.
    std::function<std::uint64_t()> droppedExchanges;
};

// What the "/v1/memory/" routes read and change; an absent service answers
// 503 "store unavailable" on the routes that need it.
struct MemoryRouteServices {
    memory::MemoryIndex* index { nullptr };
    memory::MemorySyncFeed* feed { nullptr };
    memory::MemoryHealth* health { nullptr };
    memory::ZuVUraz* army { nullptr };
    // The fact engine and the relationship graph the statistics count.
    memory::RoDIzuduzUverur* facts { nullptr };
    memory::EntityGraph* relationships { nullptr };
    // The memory records of memory.db, for the "/v1/memory/records" routes.
    memory::MemoryStore* records { nullptr };
    MemoryRouterCalls router;
    // Whether each memory file can serve; every route asks it first.
    const memory::MemoryFileHealth* files { nullptr };
};

namespace memoryroutes {

inline constexpr std::int64_t defaultTopK = 10;
inline constexpr std::int64_t forgetTopK = 10;
inline constexpr std::int64_t defaultListLimit = 50;
inline constexpr std::int64_t maxListLimit = 200;
inline constexpr double defaultAddImportance = 0.7;

// The route a caller on this computer (the Mind app) reads without a token,
// as a mesh node does; every other caller needs that level.
bool answersThisComputerWithoutToken(std::string_view method, std::string_view path);

// Every request whose path begins with "/v1/memory/" (and DELETE of the bare
// "/v1/memory"); never fails.
HTTPResponse respond(const HTTPRequest& request, config::AccessLevel level, const MemoryRouteServices& services);

} // namespace memoryroutes

} // namespace kiv::brain
