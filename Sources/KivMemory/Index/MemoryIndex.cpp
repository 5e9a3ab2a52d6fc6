/*
 * Keeps a bounded hot set of memories in RAM over the store's file, with keyword and entity
 * indexes and a cache of vectors beside it. A change goes to the file first and is mirrored in
 * memory only when the file took it, so a refused write leaves both alike. m_lock guards the
 * resident data and is not held during file or encoder work; m_loadMutex lets one load run at a
 * time and is taken before m_lock. Changes raise m_writeGeneration, by which a load notices that
 * it read the file too early. A background loop reloads a set marked dirty and follows changes of
 * encoder.
 */
#include "KivMemory/Index/MemoryIndex.h"

#include "KivBase/Json.h"
#include "KivMemory/Index/IndexFormatting.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"
#include "KivVectorIndex/AccelerateDistance.h"
#include "KivBase/KIVLog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/ranges.h>
#include <unordered_set>

namespace kiv::memory {

using base::KIVLog;

namespace {

// The encoders of a filter as the log names them: the built-in fallback keeps
// its stored id in the files, which is another platform's name, so the log
// calls it Kiv's own.
std::string encodersForLog(const std::vector<std::string>& filter)
{
    std::vector<std::string> named;
    for (const auto& id : filter)
        named.push_back(id == FallbackSentenceEmbedding::encoderID ? "Kiv's built-in encoder" : id);
    return fmt::format("{}", fmt::join(named, ","));
}

constexpr size_t kEmbeddingFailurePreview = 60;
constexpr double kPromotionStep = 0.05;
constexpr double kPromotionCeiling = 0.95;
// Compared for equality with the access count, so each step is taken once, on the very access that
// reaches the number.
constexpr std::array<int64_t, 4> kPromotionCounts { 5, 15, 30, 50 };
constexpr int64_t kAccessFlushEvery = 50;
// Bounds the waiting list when flushes keep failing; past it a promotion still counts in memory
// but is not queued for the file.
constexpr size_t kMaxPendingImportanceUpdates = 1000;
constexpr double kDeprecatedImportance = 0.1;
constexpr double kDeprecatedConfidence = 0.2;
constexpr std::string_view kOutdatedMarker = "[outdated]";

} // namespace

MemoryIndex::MemoryIndex(Options options)
    : m_store(options.store)
    , m_encoder(std::move(options.encoder))
    , m_retrieverConfig(options.retrieverConfig)
    , m_readRadazurFlag(std::move(options.readRadazurFlag))
    , m_graphSearch(std::move(options.graphSearch))
    , m_refreshInterval(options.refreshInterval)
    , m_now(std::move(options.now))
{
}

MemoryIndex::~MemoryIndex()
{
    // The loop uses the locks and the store pointer, so it must have ended before any member is
    // destroyed. The stop request also wakes it from its timed wait, so closing does not last a
    // whole interval.
    if (m_refreshLoop.joinable()) {
        m_refreshLoop.request_stop();
        m_refreshLoop.join();
    }
}

time::TimePoint MemoryIndex::now() const
{
    return m_now ? m_now() : time::Clock::now();
}

// ---- Loading and the hot set ----

void MemoryIndex::initialize()
{
    // Two callers arriving together cannot both open the store and start a loop; the second finds
    // the index ready and leaves.
    std::lock_guard opening(m_openMutex);
    if (isReady())
        return;
    // A store that fails to open leaves the index not ready, and a later call may try again.
    if (!m_store || !m_store->initialize())
        return;
    {
        std::unique_lock lock(m_lock);
        m_isReady = true;
    }
    // Started after m_isReady is set and m_lock released, since the loop's own checks take that
    // lock.
    m_refreshLoop = std::jthread([this](std::stop_token stop) { refreshLoop(stop); });
    KIVLog::debug("ZuZ initialized — 0 entries (ready)", kLogSubsystem);
}

void MemoryIndex::refreshLoop(std::stop_token stop)
{
    std::unique_lock lock(m_loopMutex);
    while (!stop.stop_requested()) {
        // The condition is always false, so the wait ends only by timeout or stop request, and a
        // stray wake-up does not cause an early refresh.
        m_loopWake.wait_for(lock, stop, m_refreshInterval, [] { return false; });
        if (stop.stop_requested())
            return;
        // The loop's mutex is let go during the refresh, which may read the whole hot set from the
        // file.
        lock.unlock();
        refreshHotSetIfNeeded();
        lock.lock();
    }
}

void MemoryIndex::ensureLoaded()
{
    bool loaded = false;
    {
        std::shared_lock lock(m_lock);
        if (!m_isReady)
            return;
        loaded = m_isLoaded;
    }
    // Once loaded, a call costs only the check whether the encoder has changed.
    if (loaded)
        return followEncoder();
    std::lock_guard loading(m_loadMutex);
    // Checked again because another caller may have finished the first load while this one waited
    // for the mutex.
    if (isLoaded())
        return;
    loadHotSet(LoadReason::firstLoad);
}

void MemoryIndex::followEncoder()
{
    if (!m_encoder.retrievalEncoderIDs)
        return;
    // Asked before any lock is taken, so a slow answer holds up nobody.
    const auto current = m_encoder.retrievalEncoderIDs();
    const auto changed = [&] {
        std::shared_lock lock(m_lock);
        return m_isLoaded && current != m_cachedEncoderFilter;
    };
    if (!changed())
        return;
    {
        std::lock_guard loading(m_loadMutex);
        // The second test, under the load mutex, spares a reload when another thread has already
        // followed the same change.
        if (!changed())
            return;
        loadHotSet(LoadReason::encoderChanged);
    }
    // Called after the load mutex is released, so the callback may itself start a load without
    // locking up.
    if (m_afterEncoderChange)
        m_afterEncoderChange();
}

void MemoryIndex::refreshHotSetIfNeeded()
{
    // The encoder comes first: a reload for its sake also reads the newest rows, and then the
    // dirty test below often has nothing left to do.
    followEncoder();
    const auto due = [this] {
        std::shared_lock lock(m_lock);
        return m_isReady && m_isLoaded && m_isHotSetDirty;
    };
    if (!due())
        return;
    std::lock_guard loading(m_loadMutex);
    if (!due())
        return;
    loadHotSet(LoadReason::refresh);
}

void MemoryIndex::reload()
{
    // Unlike the refresh, this loads even if nothing is marked dirty, and also when no first load
    // has happened yet.
    if (!isReady())
        return;
    std::lock_guard loading(m_loadMutex);
    loadHotSet(LoadReason::reload);
}

// The new set is read and indexed beside the resident one and swapped in at
// the end, so readers never see a half-filled hot set. A write that lands
// while the file is read may be missing from the new set (a memory just
// taught, a pin), so the set is read again at once, a few times at most;
// writes that keep coming mark it dirty for the next refresh.
void MemoryIndex::loadHotSet(LoadReason reason)
{
    constexpr int kReadsForMissedWrites = 3;
    for (int read = 1;; ++read) {
        // The third read is told that it is the last: it must settle the dirty flag and write the
        // log line even if writes got in between again.
        const bool missedWrites = loadHotSetOnce(reason, read == kReadsForMissedWrites);
        if (!missedWrites || read == kReadsForMissedWrites)
            return;
    }
}

bool MemoryIndex::loadHotSetOnce(LoadReason reason, bool lastRead)
{
    uint64_t generation = 0;
    {
        std::unique_lock lock(m_lock);
        // Noted before the file is read, so a write landing at any moment of the read changes the
        // number compared at the end. Noting it after the read would let such a write go unseen.
        generation = m_writeGeneration;
        m_isReadingHotSet = true;
        // Starts the list of ids for this read alone; leftovers from an earlier one would be taken
        // for new.
        m_addedWhileReading.clear();
    }
    auto filter = m_encoder.retrievalEncoderIDs ? m_encoder.retrievalEncoderIDs() : std::vector<std::string> {};
    // Every memory is in the hot set whichever encoder wrote its vector: the
    // encoder only decides which vectors compare with a query's.
    auto rows = m_store->loadHotSetEntries(static_cast<int64_t>(kMaxHotSetEntries), {});
    // Filled without m_lock, so searches go on with the old set while the new indexes are made.
    VectorSearch engine;
    engine.rebuildBM25(rows.entries);
    engine.rebuildEntityIndex(rows.entries);
    std::unordered_map<int64_t, size_t> lookup;
    lookup.reserve(rows.entries.size());
    for (size_t i = 0; i < rows.entries.size(); ++i)
        lookup[rows.entries[i].id] = i;
    if (m_afterHotSetRead)
        m_afterHotSetRead();
    bool missedWrites = false;
    size_t loaded = 0;
    size_t terms = 0;
    {
        std::unique_lock lock(m_lock);
        // Must come before the swaps below: it looks the added memories up in the old entries and
        // the old lookup.
        const auto kept = keepAddedWhileReading(rows.entries, lookup, engine);
        loaded = rows.entries.size();
        terms = engine.bm25.termCount();
        m_entries = std::move(rows.entries);
        // The new entries sit at other positions, so the cached list of vectors by position must
        // count as stale from here on.
        residentsChangedLocked();
        m_entryLookup = std::move(lookup);
        m_searchEngine = std::move(engine);
        // The file's count was taken before the kept memories were added: 5000 rows read and 2
        // kept make 5002.
        m_totalEntriesInDB = rows.totalCount + static_cast<int64_t>(kept);
        if (m_cachedEncoderFilter != filter) {
            // Vectors read for another encoder never compare with new queries.
            m_embeddings.clear();
            m_embeddingLoadOrder.clear();
        }
        m_cachedEncoderFilter = filter;
        m_isLoaded = true;
        missedWrites = m_writeGeneration != generation;
        // A first load keeps a dirty mark set before it, while other loads replace the mark with
        // what they missed themselves. When another read follows at once, the mark is left for
        // that read to decide.
        if (lastRead || !missedWrites)
            m_isHotSetDirty = reason == LoadReason::firstLoad ? (m_isHotSetDirty || missedWrites) : missedWrites;
    }
    // Returns before the log, so a load that needed several reads is reported once.
    if (missedWrites && !lastRead)
        return true;
    const auto counts = std::to_string(loaded) + " of " + std::to_string(rows.totalCount);
    switch (reason) {
    case LoadReason::firstLoad:
        KIVLog::debug("✓ loaded " + counts + " total memories (hot set, encoder=" + encodersForLog(filter) + ")", kLogSubsystem);
        break;
    case LoadReason::refresh:
        KIVLog::info("Hot set refreshed — " + counts + " entries", kLogSubsystem);
        break;
    case LoadReason::encoderChanged:
        // It follows the model server's going or coming, which its own line tells.
        KIVLog::debug("encoder now " + encodersForLog(filter) + " — loaded " + counts + " total memories (hot set)", kLogSubsystem);
        break;
    case LoadReason::reload:
        KIVLog::info("ZuZ reloaded — " + counts + " entries, " + std::to_string(terms) + " BM25 terms", kLogSubsystem);
        break;
    }
    return false;
}

// A memory added after the load read the file is resident in the set being
// replaced: it moves into the new set, which would otherwise lack it until a
// later load. Answers how many moved.
size_t MemoryIndex::keepAddedWhileReading(std::vector<IndexEntry>& entries, std::unordered_map<int64_t, size_t>& lookup, VectorSearch& engine)
{
    size_t kept = 0;
    for (auto id : m_addedWhileReading) {
        auto resident = m_entryLookup.find(id);
        // Passed over are memories the new read already holds, ones removed again in the meantime,
        // and anything beyond the hot set's limit.
        if (lookup.contains(id) || resident == m_entryLookup.end() || resident->second >= m_entries.size() || entries.size() >= kMaxHotSetEntries)
            continue;
        const auto& entry = m_entries[resident->second];
        // The size before the append is the position the entry is about to get.
        lookup[id] = entries.size();
        engine.bm25.addEntry(id, entry.text);
        engine.addToEntityIndex(id, entry.entities);
        entries.push_back(entry);
        ++kept;
    }
    m_addedWhileReading.clear();
    m_isReadingHotSet = false;
    return kept;
}

void MemoryIndex::rebuildLookupLocked()
{
    // The caller holds m_lock for writing. Erasing from the middle shifts the later entries, so
    // the whole lookup is made anew rather than patched.
    residentsChangedLocked();
    m_entryLookup.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entryLookup[m_entries[i].id] = i;
}

std::shared_ptr<const MemoryIndex::ResidentAtPosition> MemoryIndex::residentAtPositionLocked() const
{
    // A mutex of its own is needed because several readers may hold m_lock together and would
    // otherwise fill the cache at the same time.
    std::lock_guard cache(m_residentCacheMutex);
    // No change can come between the stamp and the pointers: every change
    // holds m_lock alone, and the caller holds it for reading.
    if (m_residentAtPosition && m_residentAtPositionStamp == m_residentStamp)
        return m_residentAtPosition;
    // One slot for each hot set position; null marks an entry without a resident vector. The
    // pointers lead into m_embeddings, so code that changes the map or the entries must call
    // residentsChangedLocked, or an old list would be handed out.
    auto built = std::make_shared<ResidentAtPosition>(m_entries.size(), nullptr);
    for (size_t position = 0; position < m_entries.size(); ++position) {
        if (auto resident = m_embeddings.find(m_entries[position].id); resident != m_embeddings.end())
            (*built)[position] = &resident->second;
    }
    m_residentAtPosition = std::move(built);
    m_residentAtPositionStamp = m_residentStamp;
    return m_residentAtPosition;
}

std::vector<std::string> MemoryIndex::encoderFilter() const
{
    std::shared_lock lock(m_lock);
    return m_cachedEncoderFilter;
}

// Keeps three forms of one vector: the stored doubles, a unit-length float copy and 8-bit levels
// of that copy. The float copy is made from values, so values has to be initialised before unit.
ResidentEmbedding::ResidentEmbedding(std::vector<double> stored)
    : values(std::move(stored))
    , unit(unitFloats(values))
{
    constexpr float kLargestLevel = 127;
    float largest = 0;
    for (float v : unit)
        largest = std::max(largest, std::fabs(v));
    // An empty or all-zero vector has no largest value to scale by; it keeps no levels, and the
    // division below never sees a zero step.
    if (!(largest > 0) || !std::isfinite(largest))
        return;
    // The largest magnitude lands on 127. If it is 0.635 the step is 0.005, so 0.2 becomes 40 and
    // -0.635 becomes -127; level times step gives back roughly the float value.
    levelStep = largest / kLargestLevel;
    levels.reserve(unit.size());
    for (float v : unit)
        levels.push_back(static_cast<int8_t>(std::lround(v / levelStep)));
}

std::vector<float> ResidentEmbedding::unitFloats(const std::vector<double>& vector)
{
    const std::vector<float> floats(vector.begin(), vector.end());
    return vectorindex::acceleratedistance::l2Normalized(floats);
}

// Brings the vectors that are not yet resident into the cache. The answer holds only those just
// read from the file, so an id missing from it may be resident already; the caller must look there
// too.
std::unordered_map<int64_t, std::vector<double>> MemoryIndex::loadEmbeddings(const std::vector<int64_t>& ids)
{
    std::vector<int64_t> missing;
    std::vector<std::string> filter;
    {
        std::shared_lock lock(m_lock);
        for (auto id : ids) {
            if (!m_embeddings.contains(id))
                missing.push_back(id);
        }
        // Copied under the same lock as the residency test, so the file is asked for vectors of
        // the encoder that the cache then belonged to.
        filter = m_cachedEncoderFilter;
    }
    if (missing.empty() || !m_store)
        return {};
    auto loaded = m_store->loadEmbeddings(missing, {}, filter);
    if (loaded.empty())
        return loaded;
    // The float copies are made before the lock is taken.
    std::vector<std::pair<int64_t, ResidentEmbedding>> made;
    made.reserve(loaded.size());
    for (auto id : missing) {
        if (auto vector = loaded.find(id); vector != loaded.end())
            made.emplace_back(id, ResidentEmbedding(vector->second));
    }
    std::unique_lock lock(m_lock);
    residentsChangedLocked();
    for (auto& [id, embedding] : made) {
        // A vector that appeared while the file was read stays, since a rewrite may have put a
        // newer one there. Only vectors placed here join the load order, so each has a single
        // entry from this step.
        if (m_embeddings.try_emplace(id, std::move(embedding)).second)
            m_embeddingLoadOrder.push_back(id);
    }
    // The ids just asked for are protected, so making room cannot throw out what this call was
    // made to provide.
    if (m_embeddings.size() > kMaxResidentEmbeddings)
        evictLocked(kMaxResidentEmbeddings, std::unordered_set<int64_t>(ids.begin(), ids.end()));
    return loaded;
}

// Oldest loaded first. Protected ids leave the order but keep their vector;
// vectors added by writes were never in the order and are never evicted.
void MemoryIndex::evictLocked(size_t cap, const std::unordered_set<int64_t>& protectedIDs)
{
    if (m_embeddings.size() <= cap)
        return;
    residentsChangedLocked();
    // With 1030 vectors and a cap of 1000 the goal is 30. Fewer may go if the load order runs out
    // first, so the cap is a target and not a hard limit.
    size_t toEvict = m_embeddings.size() - cap;
    while (toEvict > 0 && !m_embeddingLoadOrder.empty()) {
        const auto id = m_embeddingLoadOrder.front();
        m_embeddingLoadOrder.pop_front();
        if (protectedIDs.contains(id))
            continue;
        // An id whose vector was already removed does not count, so stale entries in the order do
        // not use up the goal.
        if (m_embeddings.erase(id) > 0)
            --toEvict;
    }
}

bool MemoryIndex::isReady() const
{
    std::shared_lock lock(m_lock);
    return m_isReady;
}

std::string MemoryIndex::unreadableStore() const
{
    return m_store ? m_store->unreadable() : std::string();
}

bool MemoryIndex::isLoaded() const
{
    std::shared_lock lock(m_lock);
    return m_isLoaded;
}

bool MemoryIndex::isHotSetDirty() const
{
    std::shared_lock lock(m_lock);
    return m_isHotSetDirty;
}

int64_t MemoryIndex::totalEntriesInDB() const
{
    std::shared_lock lock(m_lock);
    return m_totalEntriesInDB;
}

size_t MemoryIndex::hotSetSize() const
{
    std::shared_lock lock(m_lock);
    return m_entries.size();
}

size_t MemoryIndex::residentEmbeddingCount() const
{
    std::shared_lock lock(m_lock);
    return m_embeddings.size();
}

bool MemoryIndex::isEmbeddingResident(int64_t id) const
{
    std::shared_lock lock(m_lock);
    return m_embeddings.contains(id);
}

// ---- Writing ----

bool MemoryIndex::checkDuplicate(std::string_view text)
{
    // Compares hashes of the text, so nothing has to be embedded and memories outside the hot set
    // are found too.
    return m_store && m_store->isDuplicate(VectorStore::textHash(text));
}

std::optional<int64_t> MemoryIndex::keptCopyOf(std::string_view text)
{
    return m_store ? m_store->duplicateOf(VectorStore::textHash(text)) : std::nullopt;
}

int64_t MemoryIndex::count()
{
    {
        std::shared_lock lock(m_lock);
        // Before the first load the member holds no count from the file yet, so the store is asked
        // instead.
        if (m_isLoaded)
            return m_totalEntriesInDB;
    }
    return m_store ? m_store->countFromDB() : 0;
}

std::expected<int64_t, sqlite::StoreState> MemoryIndex::storedCount()
{
    // The state is asked before and after counting. A file that turns unreadable in between could
    // otherwise pass its zero off as an empty memory.
    auto stateNow = [this] { return m_store ? m_store->storeState() : std::nullopt; };
    if (auto state = stateNow())
        return std::unexpected(std::move(*state));
    const auto counted = count();
    if (auto state = stateNow())
        return std::unexpected(std::move(*state));
    return counted;
}

// Drops the ids from the hot set, its indexes and the resident vectors once
// the file no longer holds them; `deleted` is how many rows actually went.
void MemoryIndex::forgetResident(const std::vector<int64_t>& ids)
{
    // A set, so an id given twice is taken out of the indexes once. The caller holds m_lock for
    // writing.
    std::unordered_set<int64_t> gone(ids.begin(), ids.end());
    for (auto id : gone) {
        auto position = m_entryLookup.find(id);
        if (position == m_entryLookup.end() || position->second >= m_entries.size())
            continue;
        m_searchEngine.bm25.removeEntry(id);
        // The entity index needs the entry's own entities to find its places, so this has to
        // happen before the entries are erased.
        m_searchEngine.removeFromEntityIndex(id, m_entries[position->second].entities);
    }
    std::erase_if(m_entries, [&](const IndexEntry& entry) { return gone.contains(entry.id); });
    for (auto id : gone)
        m_embeddings.erase(id);
    rebuildLookupLocked();
    // Tells a load in progress that the rows it read may still contain what was just removed.
    ++m_writeGeneration;
}

WriteResult MemoryIndex::remove(int64_t id)
{
    return removeBatch({ id });
}

WriteResult MemoryIndex::rehearseRemove(int64_t id)
{
    if (!m_store)
        return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, "the memory index has no store." });
    // Passes the same reason as a real single removal; neither the hot set nor the count is
    // touched here.
    return m_store->rehearseRemove({ id }, "remove");
}

WriteResult MemoryIndex::removeBatch(const std::vector<int64_t>& ids)
{
    return removeBatchBecause(ids, ids.size() == 1 ? "remove" : "remove_batch");
}

WriteResult MemoryIndex::removeHealthCanary(int64_t id)
{
    return removeBatchBecause({ id }, VectorStore::kCanaryTombstoneReason);
}

WriteResult MemoryIndex::removeBatchBecause(const std::vector<int64_t>& ids, std::string_view reason)
{
    if (ids.empty())
        return 0;
    if (!m_store)
        return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, "the memory index has no store." });
    // The file goes first. If it refuses, the hot set stays whole and the refusal reaches the
    // caller unchanged.
    auto deleted = m_store->removeCountingWithTombstones(ids, reason);
    if (!deleted)
        return deleted;
    std::unique_lock lock(m_lock);
    const bool anyResident = std::ranges::any_of(ids, [&](int64_t id) { return m_entryLookup.contains(id); });
    forgetResident(ids);
    // Only rows that really went lower the count: an unknown id changes nothing.
    m_totalEntriesInDB = std::max<int64_t>(0, m_totalEntriesInDB - *deleted);
    // When the file holds more memories than fit in the hot set, the freed place can go to one
    // that was left outside; the next refresh fetches it. When all of them fit, there is nothing
    // to fetch.
    if (anyResident && m_totalEntriesInDB > static_cast<int64_t>(kMaxHotSetEntries))
        m_isHotSetDirty = true;
    return deleted;
}

// Chooses its victims from the hot set alone. The bound itself is kept: with 0.2, an importance of
// 0.2 stays and 0.19 goes, unless pinned.
WriteResult MemoryIndex::purgeBelow(double importance)
{
    std::vector<int64_t> victims;
    {
        std::shared_lock lock(m_lock);
        for (const auto& entry : m_entries) {
            if (entry.importance < importance && !entry.pinned)
                victims.push_back(entry.id);
        }
    }
    if (victims.empty() || !m_store)
        return 0;
    // The victims were gathered under a lock that is already released, so the file work does not
    // hold up searches.
    auto deleted = m_store->removeCountingWithTombstones(victims, "purge_low_importance");
    if (!deleted)
        return deleted;
    {
        std::unique_lock lock(m_lock);
        forgetResident(victims);
        m_totalEntriesInDB = std::max<int64_t>(0, m_totalEntriesInDB - *deleted);
        m_isHotSetDirty = true;
    }
    KIVLog::info("Purged " + std::to_string(victims.size()) + " low-importance memories", kLogSubsystem);
    return deleted;
}

template <typename Change>
WriteResult MemoryIndex::changeResident(int64_t id, WriteResult written, Change&& change)
{
    // The written argument is the finished result of the file write, made before this function
    // takes the lock. A refusal or zero rows leaves the resident copy alone.
    if (!written || *written == 0)
        return written;
    std::unique_lock lock(m_lock);
    residentsChangedLocked();
    auto position = m_entryLookup.find(id);
    if (position == m_entryLookup.end() || position->second >= m_entries.size())
        return written;
    // Runs under the exclusive lock, so the change may also touch the search indexes, but must not
    // call anything that takes m_lock again.
    change(m_entries[position->second]);
    ++m_writeGeneration;
    return written;
}

namespace {

WriteResult noStore()
{
    return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, "the memory index has no store." });
}

} // namespace

WriteResult MemoryIndex::updateImportance(int64_t id, double importance)
{
    if (!m_store)
        return noStore();
    // The same clamped value goes to the file and the hot set, so the two agree: 1.4 is stored as
    // 1.0 in both.
    const double clamped = std::clamp(importance, 0.0, 1.0);
    return changeResident(id, m_store->updateImportanceInDB(id, clamped), [&](IndexEntry& entry) { entry.importance = clamped; });
}

WriteResult MemoryIndex::updateConfidence(int64_t id, double confidence)
{
    if (!m_store)
        return noStore();
    return changeResident(id, m_store->updateConfidenceInDB(id, confidence), [&](IndexEntry& entry) { entry.confidence = confidence; });
}

// A memory outside the hot set is not rewritten: 0 when the file has none
// with the id either.
WriteResult MemoryIndex::notResident(int64_t id)
{
    auto stored = m_store->containsEntry(id);
    if (!stored)
        return std::unexpected(stored.error());
    if (!*stored)
        return 0;
    return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, "memory " + std::to_string(id) + " is not loaded right now; try again later." });
}

AddRefusal MemoryIndex::notEmbedded(std::string_view what) const
{
    const auto encoder = m_encoder.activeEncoderID ? m_encoder.activeEncoderID() : std::string();
    return { AddRefusal::Reason::notEmbedded,
        std::string(what) + " could not be embedded: is Ollama running with " + (encoder.empty() ? std::string("its embedding model") : encoder) + "?" };
}

WriteResult MemoryIndex::updateText(int64_t id, std::string_view newText)
{
    auto trimmed = text::trimmedWhitespace(newText);
    if (trimmed.empty())
        return std::unexpected(AddRefusal { AddRefusal::Reason::emptyText, "the new text is empty." });
    if (!m_store || !isReady()) {
        // If the store can say what is wrong with its file, that reaches the person instead of the
        // advice to try again in a moment.
        if (auto state = m_store ? m_store->storeState() : std::nullopt)
            return std::unexpected(stateRefusal(*state));
        return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, "the memory index is not ready yet; try again in a moment." });
    }
    bool resident = false;
    {
        std::shared_lock lock(m_lock);
        resident = m_entryLookup.contains(id);
    }
    // An id outside the hot set is settled before the encoder is asked, which saves a costly call.
    if (!resident)
        return notResident(id);
    auto written = rewriteText(id, trimmed, "Embedding failed for updateText memory #", std::nullopt);
    // The person's text is a debug line only; the default log names the memory.
    if (written && *written > 0) {
        KIVLog::info("Memory #" + std::to_string(id) + " text updated", kLogSubsystem);
        KIVLog::debug("Memory #" + std::to_string(id) + " text now: " + text::characterPrefix(trimmed, kEmbeddingFailurePreview), kLogSubsystem);
    }
    return written;
}

// Embeds the text first (without the lock), then writes the row and mirrors
// it. The entry is looked up again afterwards: it may have left the hot set
// while the encoder worked, in which case only the row and vector change.
WriteResult MemoryIndex::rewriteText(int64_t id, std::string_view newText, std::string_view failureLog, const std::optional<std::string>& versionReason)
{
    // Cut before anything else, so the vector, the hash, the row and the resident entry all
    // describe the same text.
    const std::string text(text::cutToLimit(newText, text::maxStoredTextBytes));
    auto encoded = m_encoder.embedForStore(text);
    // Without a vector nothing is written: a new text beside the old vector would be found by its
    // former meaning.
    if (!encoded) {
        KIVLog::error(std::string(failureLog) + std::to_string(id), kLogSubsystem);
        return std::unexpected(notEmbedded("the new text"));
    }
    std::optional<VectorStore::PreviousVersion> previous;
    if (versionReason) {
        // The old text and importance are copied while they are still the resident ones; the lock
        // ends with this block, before the file is written.
        std::shared_lock lock(m_lock);
        auto position = m_entryLookup.find(id);
        if (position == m_entryLookup.end() || position->second >= m_entries.size())
            return 0;
        previous = VectorStore::PreviousVersion { m_entries[position->second].text, m_entries[position->second].importance, now(), *versionReason };
    }
    // Text, hash, vector and the optional previous version go in one call, so the mirror below
    // depends on a single answer.
    auto written = m_store->updateTextInDB(id, text, VectorStore::textHash(text), encoded->first, encoded->second, previous);
    if (!written || *written == 0)
        return written;
    // The vector may be moved away only now that the file has it. The float copies are worked out
    // here, before the lock, to keep the lock short.
    ResidentEmbedding resident(std::move(encoded->first));
    std::unique_lock lock(m_lock);
    residentsChangedLocked();
    // Replaces an older vector, or adds one that is not in the load order.
    m_embeddings.insert_or_assign(id, std::move(resident));
    auto position = m_entryLookup.find(id);
    if (position != m_entryLookup.end() && position->second < m_entries.size()) {
        m_entries[position->second].text = text;
        // The old words leave the keyword index before the new ones enter, or the memory would
        // still be found by text it no longer has.
        m_searchEngine.bm25.removeEntry(id);
        m_searchEngine.bm25.addEntry(id, text);
    }
    ++m_writeGeneration;
    return written;
}

WriteResult MemoryIndex::updateWithVersion(int64_t id, std::string_view newText, std::string_view reason)
{
    if (!m_store)
        return noStore();
    {
        std::shared_lock lock(m_lock);
        // A memory outside the hot set gives 0 here rather than the refusal updateText returns,
        // because its old text is not at hand to be kept as a version.
        if (!m_entryLookup.contains(id))
            return 0;
    }
    auto written = rewriteText(id, newText, "Embedding failed for updateWithVersion memory #", std::string(reason));
    if (written && *written > 0)
        KIVLog::info("Memory #" + std::to_string(id) + " versioned: " + std::string(reason), kLogSubsystem);
    return written;
}

WriteResult MemoryIndex::softDeprecate(int64_t id)
{
    if (!m_store)
        return noStore();
    return changeResident(id, m_store->softDeprecateInDB(id), [](IndexEntry& entry) {
        entry.importance = kDeprecatedImportance;
        entry.confidence = kDeprecatedConfidence;
        // The test keeps a second call from stacking markers: "[outdated] old plan" stays as it
        // is.
        if (!entry.text.starts_with(kOutdatedMarker))
            entry.text = std::string(kOutdatedMarker) + " " + entry.text;
    });
}

WriteResult MemoryIndex::updateEntities(int64_t id, const std::vector<std::string>& entities)
{
    if (!m_store)
        return noStore();
    auto encoded = json::dump(json::Value(entities));
    return changeResident(id, m_store->updateEntitiesInDB(id, encoded), [&](IndexEntry& entry) {
        // Taken out by the old entities first; once the entry is overwritten, the index could no
        // longer tell where it was filed.
        m_searchEngine.removeFromEntityIndex(id, entry.entities);
        entry.entities = entities;
        m_searchEngine.addToEntityIndex(id, entry.entities);
    });
}

WriteResult MemoryIndex::pin(int64_t id, std::string_view by)
{
    if (!m_store)
        return noStore();
    auto written = changeResident(id, m_store->pinInDB(id, by), [](IndexEntry& entry) { entry.pinned = true; });
    if (written && *written > 0)
        KIVLog::info("Memory #" + std::to_string(id) + " pinned by " + std::string(by), kLogSubsystem);
    return written;
}

WriteResult MemoryIndex::unpin(int64_t id)
{
    if (!m_store)
        return noStore();
    // The purge passes over pinned entries, so from here on a low importance can cost this memory
    // its place again.
    auto written = changeResident(id, m_store->unpinInDB(id), [](IndexEntry& entry) { entry.pinned = false; });
    if (written && *written > 0)
        KIVLog::info("Memory #" + std::to_string(id) + " unpinned", kLogSubsystem);
    return written;
}

std::vector<IndexEntry> MemoryIndex::pinnedMemories() const
{
    std::vector<IndexEntry> pinned;
    {
        std::shared_lock lock(m_lock);
        for (const auto& entry : m_entries) {
            if (entry.pinned)
                pinned.push_back(entry);
        }
    }
    // Most important first; equal ones keep their hot set order. The sort works on copies, after
    // the lock is released.
    std::ranges::stable_sort(pinned, std::greater {}, &IndexEntry::importance);
    return pinned;
}

void MemoryIndex::trackAccess(const std::vector<int64_t>& ids)
{
    std::vector<std::string> promotions;
    std::unordered_map<int64_t, double> pending;
    bool flush = false;
    // One moment for the whole call, so all memories of a search carry the same access time in the
    // hot set and in the file.
    const auto accessedAt = now();
    {
        std::unique_lock lock(m_lock);
        // Counts calls, not ids: a search that returned ten memories brings the flush one step
        // nearer, not ten.
        ++m_decay.searchesSinceLastAccessUpdate;
        for (auto id : ids) {
            auto position = m_entryLookup.find(id);
            if (position == m_entryLookup.end() || position->second >= m_entries.size())
                continue;
            auto& entry = m_entries[position->second];
            entry.lastAccessedAt = accessedAt;
            ++entry.accessCount;
            if (std::ranges::find(kPromotionCounts, entry.accessCount) == kPromotionCounts.end())
                continue;
            // From 0.70 the four steps lead to 0.75, 0.80, 0.85 and 0.90, and 0.93 rises only to
            // 0.95. At 0.97 the candidate would be 0.95, so the next test leaves the entry alone
            // instead of lowering it.
            const double candidate = std::min(entry.importance + kPromotionStep, kPromotionCeiling);
            if (candidate <= entry.importance)
                continue;
            entry.importance = candidate;
            if (m_decay.pendingImportanceUpdates.size() < kMaxPendingImportanceUpdates)
                m_decay.pendingImportanceUpdates[id] = candidate;
            // Lines are collected here and logged after the lock is released.
            promotions.push_back("Memory #" + std::to_string(id) + " promoted to importance " + formatFixed(candidate, 2) + " (accessed "
                + std::to_string(entry.accessCount) + " times)");
        }
        if (m_decay.searchesSinceLastAccessUpdate >= kAccessFlushEvery) {
            m_decay.searchesSinceLastAccessUpdate = 0;
            flush = true;
            // The swap empties the shared list at once, so promotions made during the file write
            // gather in a fresh one.
            pending.swap(m_decay.pendingImportanceUpdates);
            // Nothing is protected here, so vectors that an earlier load had to spare can go if
            // they are still in the load order.
            evictLocked(kMaxResidentEmbeddings, {});
        }
    }
    for (const auto& line : promotions)
        KIVLog::info(line, kLogSubsystem);
    if (!flush || !m_store)
        return;
    if (auto recorded = m_store->persistAccessTracking(ids, accessedAt); !recorded)
        KIVLog::error("recalls were not recorded: " + recorded.error().message, kLogSubsystem);
    // Promotions the file refused stay pending for the next flush.
    if (auto promoted = m_store->persistImportanceUpdates(pending); !promoted) {
        KIVLog::error("promotions were not stored: " + promoted.error().message, kLogSubsystem);
        std::unique_lock lock(m_lock);
        for (const auto& [id, importance] : pending) {
            // try_emplace lets a promotion queued in the meantime win over the older value that
            // the file refused.
            if (m_decay.pendingImportanceUpdates.size() < kMaxPendingImportanceUpdates)
                m_decay.pendingImportanceUpdates.try_emplace(id, importance);
        }
    }
}

} // namespace kiv::memory
