/*
 * Builds the parts of the vector memory in dependency order and wires them with raw pointers into
 * one another. The VectorMemory object owns those parts, except a setup bridge passed in by the
 * caller, so it must outlive any use of them. initialize comes after make and starts the index
 * before the encoder probe.
 */
#include "KivMemory/VectorMemory.h"

namespace kiv::memory {

std::unique_ptr<VectorMemory> VectorMemory::make(Options options)
{
    auto memory = std::make_unique<VectorMemory>();
    if (options.setupBridge) {
        // A bridge from the options stays the caller's and must live as long as this memory;
        // ownedSetupBridge is then null.
        memory->setupBridge = options.setupBridge;
    } else {
        memory->ownedSetupBridge = std::make_unique<SetupBrainEmbeddingBridge>();
        memory->setupBridge = memory->ownedSetupBridge.get();
    }
    memory->tags = std::make_unique<OllamaTagsCache>(OllamaTagsCache::Options { options.ollamaBaseURL });
    memory->modelConfig = std::make_unique<EmbeddingModelConfig>(EmbeddingModelConfig::pathIn(options.supportDirectory));
    memory->retrieverConfig = std::make_unique<MemoryRetrieverConfig>(
        MemoryRetrieverConfig::Options { MemoryRetrieverConfig::pathIn(options.supportDirectory) });
    memory->store = std::make_unique<VectorStore>(VectorStore::pathUnder(options.dataDirectory));
    LocalEmbedding::Options encoder;
    encoder.ollama.baseURL = options.ollamaBaseURL;
    encoder.ollama.model = OllamaEmbedding::resolveActiveModelSync(memory->modelConfig->persistencePath());
    encoder.tags = memory->tags.get();
    encoder.setupBridge = memory->setupBridge;
    memory->embedding = std::make_unique<LocalEmbedding>(std::move(encoder));
    MemoryIndex::Options index;
    index.store = memory->store.get();
    index.encoder = MemoryEncoder::of(*memory->embedding);
    index.retrieverConfig = memory->retrieverConfig.get();
    index.readRadazurFlag = std::move(options.readRadazurFlag);
    // Read before the move below, since a moved-from std::function may be empty or not.
    const bool ownGraph = !options.graphSearch;
    if (!ownGraph) {
        index.graphSearch = std::move(options.graphSearch);
    } else {
        // The graph needs the index it searches, so the slot reaches it
        // through the memory, whose address does not change.
        index.graphSearch = [memory = memory.get()](const GraphSearchRequest& request) {
            // graph is filled in only after the index exists, so a search before that finds
            // nothing rather than following a null pointer.
            return memory->graph ? memory->graph->search(request) : std::vector<IndexSearchResult> {};
        };
    }
    // Must precede the graph, which takes the index's address in its options.
    memory->index = std::make_unique<MemoryIndex>(std::move(index));
    if (ownGraph)
        memory->graph = std::make_unique<MemoryGraphSearch>(MemoryGraphSearch::Options {
            memory->index.get(), MemoryEncoder::of(*memory->embedding), vectorindex::HNSWSnapshotFile::pathIn(options.dataDirectory) });
    return memory;
}

std::vector<std::string> VectorMemory::initialize()
{
    index->initialize();
    // Runs before the store's state is checked, so the encoder is probed even when the store
    // cannot be read.
    embedding->ensureProbed();
    if (auto unreadable = index->unreadableStore(); !unreadable.empty())
        return { "[MemoryIndex] ✗ " + unreadable };
    return { "[MemoryIndex] " + std::to_string(index->count()) + " memories loaded" };
}

} // namespace kiv::memory
