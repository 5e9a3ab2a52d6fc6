/*
 * Wires a MemoryIndex to a store and a retriever configuration kept in one temporary folder, with
 * an on-device encoder. The index is given the addresses of its sibling members, so it is declared
 * last and destroyed first, and the object must stay where it was built. By default the
 * constructor also opens the file and then loads the entries.
 */
#pragma once

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivTestSupport/TempDir.h"

#include <chrono>
#include <memory>

namespace kiv::memory::test {

// A memory index over a real vectors.db in a temporary folder, embedding on
// device (the local model server being absent).
struct IndexOnDisk {
    enum class Start {
        opened,
        notYet,
    };

    kiv::test::TempDir dir;
    VectorStore store { VectorStore::pathUnder(dir.path()) };
    LocalEmbedding embedding { LocalEmbedding::Options {} };
    MemoryRetrieverConfig retriever { { MemoryRetrieverConfig::pathIn(dir.path()) } };
    std::unique_ptr<MemoryIndex> index;

    explicit IndexOnDisk(Start start = Start::opened)
    {
        MemoryIndex::Options options;
        options.store = &store;
        options.encoder = MemoryEncoder::of(embedding);
        options.retrieverConfig = &retriever;
        // Far longer than a test runs, so no timed refresh gets in the way.
        options.refreshInterval = std::chrono::hours(1);
        index = std::make_unique<MemoryIndex>(std::move(options));
        if (start == Start::notYet)
            return;
        // Opening has to come first, since ensureLoaded loads nothing before the file is open.
        index->initialize();
        index->ensureLoaded();
    }
};

} // namespace kiv::memory::test
