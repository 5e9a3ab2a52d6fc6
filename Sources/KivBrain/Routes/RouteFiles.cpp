/*
 * Holds one fixed table that ties a route's method and path to the store files it reaches, and
 * answers questions about it in both directions. memoryFilesOf goes from a route to a set of
 * memory file flags, and routesReaching goes from a file name to its routes. The table holds names
 * while the memory side uses an enum; memoryFileName and everyMemoryFile join the two. The tables
 * are built on first use and never change afterwards.
 */
#include "KivBrain/Routes/RouteFiles.h"

#include <algorithm>

namespace kiv::brain {

namespace {

using memory::MemoryFile;

// The rows and memoryFileName share these constants, because memoryFilesOf matches the two by
// text. A memory file spelled differently in a row would drop out of that route's set without any
// error.
constexpr std::string_view vectors = "vectors.db";
constexpr std::string_view facts = "zuz.db";
constexpr std::string_view entityGraph = "entity_graph.db";
constexpr std::string_view records = "memory.db";
constexpr std::string_view mentions = "mentions.db";
constexpr std::string_view stream = "stream.db";

// The names are copied into strings, so the entry owns its text and does not depend on the
// initializer list, which ends with the call.
RouteFiles row(std::string_view method, std::string_view path, std::initializer_list<std::string_view> files)
{
    RouteFiles entry { { std::string(method), std::string(path) }, {} };
    for (auto file : files)
        entry.files.emplace_back(file);
    return entry;
}

} // namespace

// The static is initialised once, even with several threads calling, and the returned reference
// stays good until the program exits. An empty file list is a deliberate entry: the route is known
// and reaches no store file. Patterns such as "/v1/memory/{id}" are kept as plain text, and
// nothing here expands them.
const std::vector<RouteFiles>& routeFiles()
{
    static const std::vector<RouteFiles> rows {
        // The memory's tables: what each handler reaches as it answers.
        row("POST", "/v1/memory/search", { vectors }),
        row("POST", "/v1/memory/add", { vectors }),
        row("POST", "/v1/memory/exchange", {}),
        row("DELETE", "/v1/memory", { vectors }),
        row("POST", "/v1/memory/repair", {}),
        row("GET", "/v1/memory/health", {}),
        row("GET", "/v1/memory/stats", { vectors, facts, entityGraph }),
        row("GET", "/v1/memory/list", { vectors }),
        row("GET", "/v1/memory/search", { vectors }),
        row("GET", "/v1/memory/records", { records }),
        row("POST", "/v1/memory/records/restore", { records }),
        row("DELETE", "/v1/memory/records/{id}", { records }),
        row("PUT", "/v1/memory/{id}", { vectors }),
        row("DELETE", "/v1/memory/{id}", { vectors }),
        row("POST", "/v1/memory/forget", { vectors }),
        row("GET", "/v1/zuz", {}),
        row("GET", "/v1/zuz/browse", { vectors }),
        row("GET", "/v1/zuz/recall", { vectors }),
        row("GET", "/v1/zuz/digest", { vectors }),
        row("GET", "/v1/zuz/graph/expand", { mentions }),
        row("GET", "/v1/zuz/recall/period", { facts }),
        row("GET", "/v1/zuz/recall/entity", { facts }),
        row("POST", "/v1/zuz/stream/push", { stream }),
        row("GET", "/v1/zuz/stats", { vectors }),
        row("GET", "/v1/zuz/introspect", { vectors, facts }),
        row("POST", "/v1/zuz/teach", { vectors }),
        row("GET", "/v1/zuz/entities", { vectors }),
        row("GET", "/v1/zuz/timeline", { vectors }),
        row("GET", "/v1/zuz/facts", { facts }),
        row("GET", "/v1/zuz/health", { vectors }),
        row("POST", "/v1/zuz/reload", { vectors }),
        row("POST", "/v1/zuz/reflect", { vectors, facts }),
        // The dream picks its ways at random; one counts the tool calls of the stream.
        row("POST", "/v1/zuz/dream", { vectors, stream }),
        row("POST", "/v1/zuz/dream/accept", { vectors }),
        row("POST", "/v1/zuz/forget", { vectors }),
        row("GET", "/v1/zuz/export", { vectors }),
        row("POST", "/v1/zuz/{id}/pin", { vectors }),
        row("DELETE", "/v1/zuz/{id}/pin", { vectors }),
        row("PUT", "/v1/zuz/{id}", { vectors }),
        row("DELETE", "/v1/zuz/{id}", { vectors }),
        row("GET", "/v1/zuz/federation/digest", { vectors }),
        row("POST", "/v1/zuz/federation/pull", { vectors }),
        row("POST", "/v1/zuz/federation/push", { vectors }),
        row("GET", "/memory/health", {}),
        row("POST", "/memory/fact", { facts }),
        row("GET", "/memory/context", { facts }),
        row("GET", "/memory/person/{id}", { facts }),
        row("POST", "/memory/person", { facts }),
        row("GET", "/memory/open-loops", { facts }),
        row("POST", "/memory/open-loop", { facts }),
        row("POST", "/memory/open-loop/{id}/resolve", { facts }),
        row("POST", "/memory/signal", { facts }),
        row("GET", "/memory/patterns", { facts }),
        row("POST", "/memory/pattern", { facts }),
        row("GET", "/v1/memory/count", { vectors }),
        row("POST", "/v1/retrieve", { vectors, stream }),
        row("GET", "/v1/zuz/snapshot", { vectors, stream }),
        // The stores outside the memory.
        row("GET", "/v1/conversation/count", { "conversation.db" }),
        row("POST", "/v1/sync/messages", { "conversation.db" }),
        row("POST", "/v1/sync/conversation", { "conversation.db" }),
        row("POST", "/v1/sync/full", { "conversation.db" }),
        row("GET", "/v1/sync/poll", { "conversation.db" }),
        row("GET", "/v1/foreman/tasks", { "foreman.db" }),
        row("GET", "/v1/foreman/stats", { "foreman.db" }),
        row("GET", "/v1/foreman/tasks/{id}", { "foreman.db" }),
        row("POST", "/v1/art/render", { "art/library.db" }),
        row("POST", "/v1/art/iterate", { "art/library.db" }),
        row("GET", "/v1/art/gallery", { "art/library.db" }),
        row("POST", "/v1/art/export", { "art/library.db" }),
        row("GET", "/v1/creations/manifest", { "library.db" }),
    };
    return rows;
}

// GET /v1/memory/stats names vectors.db, zuz.db and entity_graph.db, so it yields those three
// flags together. GET /v1/foreman/tasks names only foreman.db and yields an empty set, the same
// result as a route that is not in the table; callers cannot tell these cases apart.
memory::MemoryFiles memoryFilesOf(const RouteSignature& route)
{
    // The names are turned into flags once, on the first call, so later calls compare no file
    // names. This relies on routeFiles staying constant.
    static const auto byRow = [] {
        std::vector<std::pair<RouteSignature, memory::MemoryFiles>> rows;
        for (const auto& entry : routeFiles()) {
            memory::MemoryFiles files;
            // Going through the memory files and looking each up in the row passes over names
            // outside the memory, such as "conversation.db", without a special case.
            for (auto file : everyMemoryFile())
                if (std::ranges::find(entry.files, memoryFileName(file)) != entry.files.end())
                    files = files | file;
            rows.emplace_back(entry.route, files);
        }
        return rows;
    }();
    // The search compares only the route half of each pair, and the first equal row wins, so a
    // second row for the same route would have no effect here.
    auto found = std::ranges::find(byRow, route, &std::pair<RouteSignature, memory::MemoryFiles>::first);
    return found == byRow.end() ? memory::MemoryFiles {} : found->second;
}

// Whole names are compared: "library.db" finds the creations manifest route but not the art
// routes, which name "art/library.db". Files outside the memory can be asked for as well, and an
// unknown name gives an empty list.
std::vector<RouteSignature> routesReaching(std::string_view file)
{
    std::vector<RouteSignature> rows;
    for (const auto& entry : routeFiles())
        if (std::ranges::find(entry.files, file) != entry.files.end())
            rows.push_back(entry.route);
    return rows;
}

// The returned views point at constants of this file and stay valid for the whole run. A new enum
// value needs a case here; without one it gets an empty name, which no row lists, and its flag is
// never set.
std::string_view memoryFileName(MemoryFile file)
{
    switch (file) {
    case MemoryFile::vectors:
        return vectors;
    case MemoryFile::facts:
        return facts;
    case MemoryFile::entityGraph:
        return entityGraph;
    case MemoryFile::records:
        return records;
    case MemoryFile::mentions:
        return mentions;
    case MemoryFile::stream:
        return stream;
    }
    return {};
}

// memoryFilesOf tries only the files in this list, so one left out here is absent from every
// route's set even when rows name it.
const std::vector<MemoryFile>& everyMemoryFile()
{
    static const std::vector<MemoryFile> files { MemoryFile::vectors, MemoryFile::facts, MemoryFile::entityGraph, MemoryFile::records,
        MemoryFile::mentions, MemoryFile::stream };
    return files;
}

} // namespace kiv::brain
