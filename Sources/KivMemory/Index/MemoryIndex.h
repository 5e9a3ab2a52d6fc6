#pragma once

#include "KivMemory/MemoryFiles.h"

#include "KivBase/Time.h"
#include "KivMemory/Vector/AgentRole.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivMemory/Vector/VectorSearch.h"
#include "KivMemory/Vector/BM25Index.h"

#include <atomic>
#include <expected>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv::memory {

class LocalEmbedding;
class MemoryRetrieverConfig;
class VectorStore;

// What the memory index asks of its encoder. The program hands it its
// LocalEmbedding (`of`); benchmarks hand it a fixed one.
struct MemoryEncoder {
    std::function<std::optional<std::vector<double>>(std::string_view)> embed;
    // The seconds bound the call to the local model server.
    std::function<std::optional<std::vector<double>>(std::string_view, double)> timedEmbed;
    std::function<std::string()> activeEncoderID;
    std::function<std::vector<std::string>()> retrievalEncoderIDs;
    // The vector with the id of the encoder that made it, for what is
    // stored; without it, `embed` and then `activeEncoderID`.
    std::function<std::optional<std::pair<std::vector<double>, std::string>>(std::string_view)> embedLabelled {};

    // Both together, so a stored vector is never labelled with an encoder
    // that did not make it.
    std::optional<std::pair<std::vector<double>, std::string>> embedForStore(std::string_view text) const;

    static MemoryEncoder of(LocalEmbedding& embedding);
};

// One request to the graph-index search path, a service of its own that the
// plain search hands over to while the graph substrate switch is on.
struct GraphSearchRequest {
    std::string query;
    int64_t topK { 0 };
    int ef { 128 };
    int64_t rerankerCandidateCount { 30 };
    AgentRole agentRole { AgentRole::directUser };
    double importanceFloor { 0 };
};
// Without one installed the graph path answers nothing.
using GraphSearchPath = std::function<std::vector<IndexSearchResult>(const GraphSearchRequest&)>;

// A resident vector as stored, and beside it the same at unit length in
// single precision, so a search's cosine is one float dot product.
struct ResidentEmbedding {
    std::vector<double> values;
    std::vector<float> unit;
    // `unit` rounded to whole multiples of `levelStep`, one signed byte a
    // component: a query's cosine read from them takes a quarter of the
    // reads and is off by at most half a step times the query's L1 norm.
    std::vector<int8_t> levels;
    float levelStep { 0 };

    explicit ResidentEmbedding(std::vector<double> stored);
    // The vector scaled to unit length as floats; an all-zero one stays zero.
    static std::vector<float> unitFloats(const std::vector<double>& vector);
};

// The semantic memory over vectors.db: up to 5000 memories resident (the hot
// set) with their keyword and entity indexes and a bounded cache of their
// vectors, every write mirrored there after it reached the file, and the
// recall searches over them. Searches share the lock; writes and loads take
// it alone, and only for the moment they change resident state: nothing
// holds it across an encoder call or a database statement, so every
// operation looks at the state again after such a wait.
class MemoryIndex {
public:
    static constexpr const char* kLogSubsystem = "ZuZ·Index";
    static constexpr size_t kMaxHotSetEntries = 5000;
    static constexpr size_t kMaxResidentEmbeddings = 5000;
    static constexpr std::chrono::seconds kRefreshInterval { 60 };
    static constexpr double kQueryEmbeddingTimeout = 1.5;
    static constexpr double kImportanceFloor = 0.7;

    struct Options {
        VectorStore* store { nullptr };
        MemoryEncoder encoder;
        // The fused search's knobs; the defaults without one.
        MemoryRetrieverConfig* retrieverConfig { nullptr };
        // The graph substrate switch, read on every plain search; off without one.
        std::function<bool()> readRadazurFlag;
        GraphSearchPath graphSearch;
        std::chrono::milliseconds refreshInterval { kRefreshInterval };
        std::function<time::TimePoint()> now;
    };

    explicit MemoryIndex(Options options);
    ~MemoryIndex();
    MemoryIndex(const MemoryIndex&) = delete;
    MemoryIndex& operator=(const MemoryIndex&) = delete;

    // ---- Loading and the hot set ----

    // Opens vectors.db once and starts the background refresh; loads nothing.
    void initialize();
    // Loads the hot set when ready and never loaded.
    void ensureLoaded();
    // Reloads the hot set when it is marked dirty.
    void refreshHotSetIfNeeded();
    // Reloads the hot set unconditionally. Searches meanwhile keep seeing the
    // previous set until the new one is swapped in.
    void reload();
    // Called after each read of the hot set's rows, before they are swapped
    // in: lets a test write while a load is under way.
    void onHotSetRead(std::function<void()> hook) { m_afterHotSetRead = std::move(hook); }
    // Called after the hot set was reloaded for another encoder (on the
    // thread that noticed the change), so stored vectors of the previous one
    // can be made again. Set before `initialize`.
    void onEncoderChanged(std::function<void()> hook) { m_afterEncoderChange = std::move(hook); }
    // Makes the vectors of the ids resident (evicting the oldest loaded ones
    // beyond the cap, never the ids asked for) and answers those read now.
    std::unordered_map<int64_t, std::vector<double>> loadEmbeddings(const std::vector<int64_t>& ids);

    bool isReady() const;
    // Why vectors.db could not be read when it was opened, naming it; empty
    // while it can be.
    std::string unreadableStore() const;
    bool isLoaded() const;
    bool isHotSetDirty() const;
    int64_t totalEntriesInDB() const;
    size_t hotSetSize() const;
    size_t residentEmbeddingCount() const;
    bool isEmbeddingResident(int64_t id) const;

    // ---- Writing ----

    // The new memory's id, or nothing when it is empty, a duplicate, cannot
    // be embedded or cannot be stored.
    std::optional<int64_t> add(std::string_view text, std::string_view category, std::string_view source, double importance,
        time::TimePoint timestamp);
    std::optional<int64_t> addWithEntities(std::string_view text, std::string_view category, std::string_view source, double importance,
        const std::vector<std::string>& entities, time::TimePoint timestamp);
    // The same two, answering why a memory was not added, for callers that
    // tell a person or an agent: a file another program holds is no reason
    // to say a memory was kept.
    AddResult addReporting(std::string_view text, std::string_view category, std::string_view source, double importance,
        time::TimePoint timestamp);
    AddResult addWithEntitiesReporting(std::string_view text, std::string_view category, std::string_view source, double importance,
        const std::vector<std::string>& entities, time::TimePoint timestamp);
    bool checkDuplicate(std::string_view text);
    // The id of the memory kept with exactly this text, if there is one.
    std::optional<int64_t> keptCopyOf(std::string_view text);
    int64_t count();
    // The same, or the state of vectors.db that keeps it from being known:
    // a file that cannot be read is never taken for an empty one.
    std::expected<int64_t, sqlite::StoreState> storedCount();
    // Every change below writes the file first and mirrors it in the hot
    // set only once the file took it. The result counts the memories the
    // file changed (0: no memory has the id) or says why it refused.
    [[nodiscard]] WriteResult remove(int64_t id);
    // Whether `remove(id)` would be done now: the file's own answer to the
    // same deletion, rolled back (see VectorStore::rehearseRemove). Changes
    // nothing, here or in the file.
    [[nodiscard]] WriteResult rehearseRemove(int64_t id);
    [[nodiscard]] WriteResult removeBatch(const std::vector<int64_t>& ids);
    // Removes the health monitor's canary under a tombstone the sync feed
    // keeps from peers.
    [[nodiscard]] WriteResult removeHealthCanary(int64_t id);
    // Resident memories below the threshold, pinned ones excepted.
    [[nodiscard]] WriteResult purgeBelow(double importance);
    [[nodiscard]] WriteResult updateImportance(int64_t id, double importance);
    [[nodiscard]] WriteResult updateConfidence(int64_t id, double confidence);
    // Rewrites a resident memory's text and vector. Refused as empty text,
    // as not ready, as not loaded (a stored memory outside the hot set), or
    // as not embedded, naming the encoder; 0 when no memory has the id.
    [[nodiscard]] WriteResult updateText(int64_t id, std::string_view newText);
    // Keeps the previous text as a version and rewrites the memory, vector
    // included, like updateText, in one transaction.
    [[nodiscard]] WriteResult updateWithVersion(int64_t id, std::string_view newText, std::string_view reason);
    [[nodiscard]] WriteResult softDeprecate(int64_t id);
    [[nodiscard]] WriteResult updateEntities(int64_t id, const std::vector<std::string>& entities);
    [[nodiscard]] WriteResult pin(int64_t id, std::string_view by);
    [[nodiscard]] WriteResult unpin(int64_t id);
    std::vector<IndexEntry> pinnedMemories() const;
    void trackAccess(const std::vector<int64_t>& ids);

    // ---- Reading ----

    std::vector<IndexSearchResult> search(std::string_view query, int64_t topK, double minScore,
        const std::optional<std::vector<std::string>>& categories, AgentRole agentRole);
    std::vector<IndexSearchResult> hybridSearch(std::string_view query, int64_t topK, AgentRole agentRole);
    std::vector<IndexSearchResult> keywordSearch(std::string_view query, int64_t topK);
    std::vector<IndexSearchResult> temporalSearch(time::TimePoint from, time::TimePoint to, int64_t topK,
        const std::optional<std::vector<std::string>>& categories) const;
    std::vector<std::pair<IndexEntry, float>> fuseRadazurStreams(std::string_view query, const std::vector<std::pair<IndexEntry, float>>& vectorScored,
        AgentRole agentRole, int64_t fetchLimit) const;
    static std::vector<std::pair<int64_t, double>> minMaxNormalize(const std::vector<std::pair<int64_t, double>>& scores);
    bool readRadazurSubstrateFlag() const;
    std::vector<IndexEntry> recentEntries(time::TimePoint since, int64_t limit);
    std::vector<IndexEntry> recentEntries(double seconds);
    // How many memories the file holds that were added within `seconds`:
    // a count over the whole file, where recentEntries sees the resident set.
    int64_t countAddedWithin(double seconds);
    std::vector<IndexEntry> allEntries();
    std::unordered_map<int64_t, std::vector<double>> embeddingsForIDs(const std::vector<int64_t>& ids);
    std::optional<std::vector<double>> embedQuery(std::string_view text);
    // Hot-set memories tagged with the entity, most important first.
    std::vector<IndexSearchResult> searchByEntity(std::string_view name, int64_t topK) const;
    // The entity names of the hot set's entity index (lower-cased), sorted.
    std::vector<std::string> entityNames() const;
    // Stored memories per category, read from the file.
    std::map<std::string, int64_t> categoryCounts();

    struct FusedHit {
        int64_t id { 0 };
        double score { 0 };
    };
    // Weighted reciprocal rank fusion of the keyword and vector lists (ids,
    // best first), highest first; equal scores put the better single-stream
    // rank first, then the lower id.
    static std::vector<FusedHit> fuseRanks(const std::vector<int64_t>& keyword, const std::vector<int64_t>& vector, double rrfK,
        double keywordWeight, double vectorWeight);

    // The score of one memory for a query vector, as the plain search ranks.
    static double recallScore(const IndexEntry& entry, const std::vector<double>& query, const std::vector<double>& vector, time::TimePoint now);

    // Hybrid search scores every pooled memory in full instead of rescoring
    // a short list picked by the sign estimate: the reference its recall is
    // measured against.
    void setExhaustiveHybridScoring(bool exhaustive) { m_exhaustiveHybridScoring = exhaustive; }

private:
    enum class LoadReason { firstLoad, refresh, reload, encoderChanged };
    enum class Milestones { logged, silent };

    void loadHotSet(LoadReason reason);
    // One read of the hot set; true when writes landed during it and another
    // read follows (never on the last read).
    bool loadHotSetOnce(LoadReason reason, bool lastRead);
    // Reloads the hot set when the encoder of the moment is no longer the one
    // its vectors were read for: the model server came up, went away, or got
    // its embedding model.
    void followEncoder();
    struct HybridCandidate {
        int64_t id { 0 };
        size_t position { 0 };
        double cosine { 0 };
        double importance { 0 };
    };
    struct HybridCandidates {
        std::vector<HybridCandidate> candidates;
        size_t poolSize { 0 };
        size_t floorCount { 0 };
    };
    HybridCandidates scoreHybridCandidates(const std::vector<BM25Index::Hit>& keywordHits, const std::vector<double>& query, size_t fetchLimit);
    AddResult intake(std::string_view text, std::string_view category, std::string_view source, double importance,
        std::optional<std::vector<std::string>> entities, time::TimePoint timestamp, Milestones milestones);
    void forgetResident(const std::vector<int64_t>& ids);
    WriteResult removeBatchBecause(const std::vector<int64_t>& ids, std::string_view reason);
    WriteResult rewriteText(int64_t id, std::string_view newText, std::string_view failureLog, const std::optional<std::string>& versionReason);
    WriteResult notResident(int64_t id);
    // The refusal of a text the encoder could not embed, naming the model
    // server and the encoder.
    AddRefusal notEmbedded(std::string_view what) const;
    // Mirrors a write the file took in the resident entry; a refused one
    // changes nothing.
    template <typename Change>
    WriteResult changeResident(int64_t id, WriteResult written, Change&& change);
    void rebuildLookupLocked();
    size_t keepAddedWhileReading(std::vector<IndexEntry>& entries, std::unordered_map<int64_t, size_t>& lookup, VectorSearch& engine);
    // Called with m_lock held alone wherever the hot set's order or the
    // resident vectors change.
    void residentsChangedLocked() { ++m_residentStamp; }
    using ResidentAtPosition = std::vector<const ResidentEmbedding*>;
    // Each hot-set position's resident vector (null when not resident), as of
    // the last change; called with m_lock held for reading.
    std::shared_ptr<const ResidentAtPosition> residentAtPositionLocked() const;
    void evictLocked(size_t cap, const std::unordered_set<int64_t>& protectedIDs);
    std::optional<std::vector<double>> queryVector(std::string_view query);
    std::vector<std::string> encoderFilter() const;
    void refreshLoop(std::stop_token stop);
    time::TimePoint now() const;
    IndexSearchResult resultFrom(const IndexEntry& entry, double score, int rank) const;

    VectorStore* m_store;
    MemoryEncoder m_encoder;
    MemoryRetrieverConfig* m_retrieverConfig;
    std::function<bool()> m_readRadazurFlag;
    GraphSearchPath m_graphSearch;
    std::chrono::milliseconds m_refreshInterval;
    std::function<time::TimePoint()> m_now;

    mutable ReachingLock<std::shared_mutex> m_lock { MemoryFile::vectors };
    // Guarded by m_lock.
    std::vector<IndexEntry> m_entries;
    std::unordered_map<int64_t, size_t> m_entryLookup;
    VectorSearch m_searchEngine;
    std::unordered_map<int64_t, ResidentEmbedding> m_embeddings;
    std::deque<int64_t> m_embeddingLoadOrder;
    MemoryDecay m_decay;
    int64_t m_totalEntriesInDB { 0 };
    bool m_isReady { false };
    bool m_isLoaded { false };
    bool m_isHotSetDirty { false };
    std::vector<std::string> m_cachedEncoderFilter;
    std::atomic<bool> m_exhaustiveHybridScoring { false };
    // Guarded by m_lock; counts the changes that move or drop resident vectors.
    uint64_t m_residentStamp { 0 };
    // A search finds the vectors of a thousand or more pooled memories: by
    // position here instead of a hash lookup each. Built again at the first
    // search after a change.
    mutable std::mutex m_residentCacheMutex;
    mutable std::shared_ptr<const ResidentAtPosition> m_residentAtPosition;
    mutable uint64_t m_residentAtPositionStamp { 0 };
    // Counts hot-set writes, so a load can tell whether a write slipped in
    // between its read of the file and its swap.
    uint64_t m_writeGeneration { 0 };
    // While a load reads the file, the memories added meanwhile (guarded by
    // m_lock), so its swap keeps them even when it reads no more.
    bool m_isReadingHotSet { false };
    std::vector<int64_t> m_addedWhileReading;
    std::function<void()> m_afterHotSetRead;
    std::function<void()> m_afterEncoderChange;

    // One load at a time; never taken while m_lock is held.
    std::mutex m_loadMutex;
    std::mutex m_openMutex;

    std::mutex m_loopMutex;
    std::condition_variable_any m_loopWake;
    std::jthread m_refreshLoop;
};

} // namespace kiv::memory
