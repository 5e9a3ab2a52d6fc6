#pragma once

#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivMemory/Index/MemoryGraphSearch.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Vector/EmbeddingModel.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivMemory/Vector/SetupBrainEmbeddingBridge.h"
#include "KivMemory/Vector/VectorStore.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv::memory {

// The vector memory of one program, made once by its composition root: the
// store over memory/vectors.db, the encoder choice with its Ollama client,
// the local model server's tags cache, the embedding-model and retriever
// settings, and the desktop's setup-model bridge.
struct VectorMemory {
    struct Options {
        // vectors.db lies in its "memory" folder.
        std::string dataDirectory;
        // The "Kiv" folder that holds embedding-model-config.json and
        // memory-retriever-config.json.
        std::string supportDirectory;
        // The local model server, e.g. "http://127.0.0.1:11434".
        std::string ollamaBaseURL;
        // The desktop's bridge; one of its own, left empty, when absent.
        SetupBrainEmbeddingBridge* setupBridge { nullptr };
        // The graph substrate switch; absent keeps every recall on the plain
        // path. The graph-index search path over hnsw-graph.plist beside
        // vectors.db is used unless another is given.
        std::function<bool()> readRadazurFlag {};
        GraphSearchPath graphSearch {};
    };

    // Makes everything without touching a file or the network.
    static std::unique_ptr<VectorMemory> make(Options options);

    // Opens the memory index over vectors.db (at most once; a failed open
    // stays failed) with its background refresh, probes the local model
    // server for the encoder, and answers the start-up line to log at info
    // level: "✓ MemoryIndex: {count} memories loaded", or "✗ MemoryIndex: "
    // and why vectors.db cannot be read, naming it.
    std::vector<std::string> initialize();

    std::unique_ptr<SetupBrainEmbeddingBridge> ownedSetupBridge;
    SetupBrainEmbeddingBridge* setupBridge { nullptr };
    std::unique_ptr<OllamaTagsCache> tags;
    std::unique_ptr<EmbeddingModelConfig> modelConfig;
    std::unique_ptr<MemoryRetrieverConfig> retrieverConfig;
    std::unique_ptr<VectorStore> store;
    std::unique_ptr<LocalEmbedding> embedding;
    // The graph-index search path, absent when the options gave another.
    std::unique_ptr<MemoryGraphSearch> graph;
    // Declared last: its refresh thread stops before what it uses goes.
    std::unique_ptr<MemoryIndex> index;
};

} // namespace kiv::memory
