#pragma once

#include "KivMemory/Index/MemoryIndex.h"
#include "KivVectorIndex/HNSWIndex.h"
#include "KivVectorIndex/HNSWSnapshotFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::reranker {
class RerankerProvider;
}

namespace kiv::memory {

// The user's switch that sends every plain recall through the graph index.
class RadazurSubstrateSwitch {
public:
    static constexpr const char* kKey = "kiv.memory.radazur";

    explicit RadazurSubstrateSwitch(defaults::UserDefaults& settings);

    // Absent reads as off.
    bool enabled() const;
    void set(bool on);
    // A reader for MemoryIndex::Options::readRadazurFlag; the settings must
    // outlive it.
    static std::function<bool()> readerOf(defaults::UserDefaults& settings);

private:
    defaults::UserDefaults& m_settings;
};

// The second recall path of the memory index: a graph over 1-bit codes of the
// hot set's vectors, its hits rescored by exact cosine on float copies and
// blended with the keyword stream. The graph is prepared once per process at
// the first search (restored from its snapshot file when that covers exactly
// the hot set of the moment, else built and saved) and then kept as it was:
// later writes reach results only through the keyword side, and removed
// memories drop out because they are no longer in the hot set.
class MemoryGraphSearch {
public:
    static constexpr int kGraphM = 32;
    static constexpr int kGraphEfConstruction = 200;
    static constexpr int kGraphEfSearch = 64;
    static constexpr int64_t kCandidatesPerResult = 4;

    struct Options {
        MemoryIndex* index { nullptr };
        // Embeds the query with a time bound, like the plain search.
        MemoryEncoder encoder;
        // hnsw-graph.plist, beside vectors.db.
        std::string snapshotPath;
    };

    explicit MemoryGraphSearch(Options options);
    MemoryGraphSearch(const MemoryGraphSearch&) = delete;
    MemoryGraphSearch& operator=(const MemoryGraphSearch&) = delete;

    // Never fails: an unready index, an empty query, a graph still being
    // prepared or a query the encoder cannot embed all give no results.
    std::vector<IndexSearchResult> search(const GraphSearchRequest& request, reranker::RerankerProvider* reranker = nullptr);
    // Returns once the graph is ready, or at once while another call prepares it.
    void ensureBuilt();
    // Drops the graph and its float copies; the next search restores or builds.
    void invalidate();
    // Deletes the snapshot file.
    void invalidatePersistence();

    bool isBuilt() const;
    size_t floatVectorCount() const;
    const std::string& snapshotPath() const { return m_snapshotFile.path(); }

    // The slot the memory index hands its plain searches to.
    GraphSearchPath path();

private:
    using FloatVectors = vectorindex::HNSWSnapshotFile::FloatVectors;

    struct Prepared {
        std::shared_ptr<vectorindex::HNSWIndex> index;
        std::shared_ptr<const FloatVectors> floatVectors;
    };

    Prepared prepared() const;
    void install(std::unique_ptr<vectorindex::HNSWIndex> index, FloatVectors floatVectors);
    void build(const std::vector<IndexEntry>& hotSet);

    MemoryIndex* m_index;
    MemoryEncoder m_encoder;
    vectorindex::HNSWSnapshotFile m_snapshotFile;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::shared_ptr<vectorindex::HNSWIndex> m_graph;
    std::shared_ptr<const FloatVectors> m_floatVectors;
    bool m_built { false };
    bool m_buildInFlight { false };
};

} // namespace kiv::memory
