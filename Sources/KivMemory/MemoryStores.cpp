/*
 * Builds the stores of one data directory and starts the two that are loaded up front.
 * backedUpFiles is the single list of files copied together, and open turns its labelled entries
 * into the companions handed to the record store. That store is created first, as it is the one
 * whose failure open returns. initializeSubsystems runs on the finished object, because it uses
 * the zuz and entities pointers that open fills.
 */
#include "KivMemory/MemoryStores.h"

#include "KivMemory/Vector/VectorStore.h"

#include <future>

namespace kiv::memory {

std::vector<MemoryStores::BackedUpFile> MemoryStores::backedUpFiles(const std::string& dataDirectory)
{
    // memory.db's own rows are few; the memories, the facts and the graph a
    // restore needs are in its companions.
    return {
        { MemoryFile::vectors, "vectors", VectorStore::pathUnder(dataDirectory) },
        { MemoryFile::facts, "zuz", dataDirectory + "/zuz.db" },
        { MemoryFile::entityGraph, "entity_graph", dataDirectory + "/memory/entity_graph.db" },
        { MemoryFile::records, "", dataDirectory + "/memory.db" },
        { MemoryFile::mentions, "mentions", dataDirectory + "/memory/mentions.db" },
    };
}

Expected<std::unique_ptr<MemoryStores>> MemoryStores::open(const std::string& dataDirectory, Options options)
{
    auto stores = std::make_unique<MemoryStores>();
    const auto zuzPath = dataDirectory + "/zuz.db";
    const auto entityGraphPath = dataDirectory + "/memory/entity_graph.db";
    std::vector<sqlite::BackupRunner::Companion> companions;
    // The entry with an empty label is memory.db, the record store's own file, so five entries
    // give four companions.
    for (auto& backedUp : backedUpFiles(dataDirectory)) {
        if (!backedUp.label.empty())
            companions.push_back({ std::move(backedUp.label), std::move(backedUp.path) });
    }
    // options.now is copied, not moved, because the zuz engine below takes the same clock.
    auto records = MemoryStore::create(dataDirectory, { options.events, options.now, std::move(companions) });
    if (!records)
        return std::unexpected(records.error().toError());
    stores->records = std::move(*records);
    stores->zuz = std::make_unique<RoDIzuduzUverur>(RoDIzuduzUverur::Options { zuzPath, options.now });
    stores->entities = std::make_unique<EntityGraph>(EntityGraph::Options { entityGraphPath });
    stores->mentions = std::make_unique<MentionsGraph>(dataDirectory + "/memory/mentions.db");
    stores->users = std::make_unique<UserIdentity>(dataDirectory);
    return stores;
}

std::vector<std::string> MemoryStores::initializeSubsystems()
{
    // launch::async forces a thread for each task; the default policy could defer both and run
    // them one after the other inside wait().
    auto engine = std::async(std::launch::async, [this] { zuz->initialize(); });
    auto graph = std::async(std::launch::async, [this] { entities->initialize(); });
    // Both must have finished before the counts below are read.
    engine.wait();
    graph.wait();
    int64_t facts = 0;
    for (const auto& [category, count] : zuz->factCountsByCategory())
        facts += count;
    const auto unreadable = zuz->unreadable();
    return {
        unreadable ? "[RoDIzuduzUverur] ✗ " + *unreadable : "[RoDIzuduzUverur] " + std::to_string(facts) + " facts loaded",
        "[EntityGraph] " + std::to_string(entities->count()) + " entities loaded",
    };
}

} // namespace kiv::memory
