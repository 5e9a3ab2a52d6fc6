#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <cstdint>

namespace kiv::memory {
class MemoryStore;
}

namespace kiv::brain::memoryroutes {

inline constexpr std::int64_t maxRecordLimit = 200;

// The owner's window onto the memory records of memory.db: the newest records
// or those matching "q" (GET "/v1/memory/records"), forgetting one by its
// UUID (DELETE "/v1/memory/records/<uuid>", 404 when absent) and putting a
// forgotten one back with its own id and creation time (POST
// "/v1/memory/records/restore", 409 when the id is stored). Without a store
// each answers 503 "store unavailable".
HTTPResponse listRecords(const HTTPRequest& request, memory::MemoryStore* store);
HTTPResponse removeRecord(const HTTPRequest& request, memory::MemoryStore* store);
HTTPResponse restoreRecord(const HTTPRequest& request, memory::MemoryStore* store);

} // namespace kiv::brain::memoryroutes
