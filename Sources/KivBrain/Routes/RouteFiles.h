#pragma once

#include "KivBrain/Routes/MemoryRouteCatalogue.h"
#include "KivMemory/MemoryFiles.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The store files one route's handler reads or writes, by the names health
// gives them ("zuz.db", "foreman.db").
struct RouteFiles {
    RouteSignature route;
    std::vector<std::string> files;
};

// Every route that reaches a store file, and the routes of the memory's
// tables that reach none: the one home that says what a row reads. The
// route chain refuses a row whose file cannot serve before its handler runs,
// on its first call too, so no write or model work starts beside a bad
// file; the store catalogue lists each file's readers from here; and the
// program's tests hold each memory row's list to what its handler reaches.
const std::vector<RouteFiles>& routeFiles();

// The memory files `row` names here; none for a row this home does not hold.
memory::MemoryFiles memoryFilesOf(const RouteSignature& row);

// The rows that name `file`, in the home's order.
std::vector<RouteSignature> routesReaching(std::string_view file);

// "vectors.db", "zuz.db", "entity_graph.db", "memory.db", "mentions.db", "stream.db".
std::string_view memoryFileName(memory::MemoryFile file);

// The six memory files, in their order of bits.
const std::vector<memory::MemoryFile>& everyMemoryFile();

} // namespace kiv::brain
