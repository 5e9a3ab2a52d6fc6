/*
 * Tends the memory index in one pass: run claims the cycle, reads the entries once and hands that
 * list to purge, deduplication, compression and decay in turn, then checks the store's size and
 * records the result with the army. m_mutex guards the running flag and the time of the last cycle
 * but is not held during the work, so both can be read while a cycle runs. The purge and the
 * deduplication collect ids and remove them in one batch; a refused batch counts as 0.
 */
#include "KivMemory/Upkeep/RepairCycle.h"

#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/RecordTime.h"
#include "KivMemory/Upkeep/DuplicateCandidates.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace kiv::memory {

namespace {

// Who never fades.
constexpr double kDecayExemptImportance = 0.9;
constexpr std::int64_t kDecayExemptAccessCount = 10;
// Importance fades only for memories recalled this rarely.
constexpr std::int64_t kImportanceDecayMaxAccessCount = 2;
constexpr double kImportanceFloor = 0.15;
constexpr double kConfidenceFloor = 0.2;

// What one cycle takes off, by days since the last access. The largest limit is tested first
// because the first match wins, and the limits are exclusive: exactly 365 days gives 0.1, anything
// more 0.2.
double importanceStep(double ageDays)
{
    if (ageDays > 365)
        return 0.2;
    if (ageDays > 180)
        return 0.1;
    return 0;
}

// Confidence starts to fade after 30 days, importance only after 180.
double confidenceStep(double ageDays)
{
    if (ageDays > 365)
        return 0.25;
    if (ageDays > 180)
        return 0.15;
    if (ageDays > 90)
        return 0.08;
    if (ageDays > 30)
        return 0.03;
    return 0;
}

// Scales the confidence step: up to 2 recalls take it in full, 3 or 4 at 0.6, 5 or more at 0.3.
double accessWeight(std::int64_t accessCount)
{
    if (accessCount > 4)
        return 0.3;
    if (accessCount > 2)
        return 0.6;
    return 1.0;
}

bool isDecayExempt(const IndexEntry& entry)
{
    return entry.pinned || entry.category == "identity" || entry.importance >= kDecayExemptImportance
        || entry.accessCount >= kDecayExemptAccessCount;
}

std::vector<IndexEntry> unpinned(const std::vector<IndexEntry>& entries)
{
    std::vector<IndexEntry> kept;
    std::ranges::copy_if(entries, std::back_inserter(kept), [](const IndexEntry& entry) { return !entry.pinned; });
    return kept;
}

} // namespace

// Only the order of the numbers counts. A category not listed gets 0 and so ranks below the listed
// ones.
int categoryPriority(std::string_view category)
{
    if (category == "identity")
        return 6;
    if (category == "personal")
        return 5;
    if (category == "preference")
        return 4;
    if (category == "project")
        return 3;
    if (category == "technical")
        return 2;
    if (category == "fact")
        return 1;
    return 0;
}

// m_lastRepairTime is set through now(), which reads m_services, so m_services has to stay
// declared before it.
RepairCycle::RepairCycle(UpkeepServices services)
    : m_services(std::move(services))
    , m_log(m_services.log)
    , m_lastRepairTime(now())
{
}

time::TimePoint RepairCycle::now() const
{
    return m_services.now ? m_services.now() : time::Clock::now();
}

time::TimePoint RepairCycle::lastRepairTime() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRepairTime;
}

bool RepairCycle::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_isRunning;
}

void RepairCycle::run()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_isRunning) {
            m_log.debug(kRepairerSubsystem, "Repair skipped — already running");
            return;
        }
        // Exactly six hours still counts as too recent; Watcher::check uses the matching > test.
        if (now() - m_lastRepairTime <= kCooldown) {
            m_log.debug(kRepairerSubsystem, "Repair skipped — cooldown");
            return;
        }
        // From here on the flag, not the lock, keeps a second cycle out, so a return added further
        // down has to clear it.
        m_isRunning = true;
    }
    // Steady time for the duration, since now() may be an injected clock.
    const auto startedAt = std::chrono::steady_clock::now();
    m_log.debug(kRepairerSubsystem, "Repair cycle starting");

    auto& index = m_services.memoryIndex;
    const auto entries = index.loadedEntries();
    purgeGarbageMemories(entries);
    const auto removed = deduplicateMemories(entries);
    const auto compressed = compressOldEpisodes(entries);
    decayOldMemories(entries);
    // The count is read afresh after the removals above; the purge starts at 5001 memories.
    if (index.count() > kSizeGuardCount)
        (void)stored(m_log, index.purgeBelow(kSizeGuardImportance), "the size guard's purge");

    const auto finishedAt = now();
    m_services.army.recordRepairCycle(removed, compressed, finishedAt);
    const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
    m_log.debug(kRepairerSubsystem, fmt::format("Repair complete in {:.0f}ms — {} dupes removed, {} compressed", elapsedMs, removed, compressed));

    std::lock_guard lock(m_mutex);
    m_lastRepairTime = finishedAt;
    m_isRunning = false;
}

std::int64_t RepairCycle::purgeGarbageMemories(const std::vector<IndexEntry>& entries)
{
    std::vector<std::int64_t> garbage;
    for (const auto& entry : entries) {
        if (!entry.pinned && isGarbageMemory(entry.text))
            garbage.push_back(entry.id);
    }
    if (garbage.empty())
        return 0;
    if (!stored(m_log, m_services.memoryIndex.removeBatch(garbage), "the purge of garbage memories"))
        return 0;
    m_log.debug(kRepairerSubsystem, fmt::format("Purged {} garbage memories", garbage.size()));
    return static_cast<std::int64_t>(garbage.size());
}

// Works in two passes, first within each category, then across categories among the survivors with
// a stricter threshold. Keywords propose the pairs and vector similarity judges them; a pair
// without a similarity is left alone. Nothing leaves the index until both passes are done.
std::int64_t RepairCycle::deduplicateMemories(const std::vector<IndexEntry>& allEntries)
{
    const auto entries = unpinned(allEntries);
    if (entries.size() < 2)
        return 0;
    auto& index = m_services.memoryIndex;
    std::unordered_set<std::int64_t> removed;
    std::vector<std::int64_t> removedInOrder;
    auto drop = [&](std::int64_t id) {
        if (removed.insert(id).second)
            removedInOrder.push_back(id);
    };

    for (const auto& group : groupByCategory(entries)) {
        if (group.size() < 2)
            continue;
        auto candidates = keywordCandidatePairs(group, kSameCategoryCandidates, removed);
        auto vectors = index.embeddingsForIDs(candidates.involvedIDs);
        for (const auto& [a, b] : candidates.pairs) {
            // A pair counts only while both sides survive: if a matches b and b is dropped, a
            // later pair of b and c is skipped and c stays.
            if (removed.contains(a.id) || removed.contains(b.id))
                continue;
            auto similarity = pairSimilarity(vectors, a.id, b.id);
            // The less important memory goes; on a tie it is b.
            if (similarity && *similarity > kSameCategoryThreshold)
                drop(a.importance >= b.importance ? b.id : a.id);
        }
    }

    std::vector<IndexEntry> remaining;
    std::ranges::copy_if(entries, std::back_inserter(remaining), [&](const IndexEntry& entry) { return !removed.contains(entry.id); });
    if (remaining.size() >= 2) {
        auto candidates = keywordCandidatePairs(remaining, kCrossCategoryCandidates, removed, PairScope::otherCategoriesOnly);
        auto vectors = index.embeddingsForIDs(candidates.involvedIDs);
        for (const auto& [a, b] : candidates.pairs) {
            if (removed.contains(a.id) || removed.contains(b.id))
                continue;
            auto similarity = pairSimilarity(vectors, a.id, b.id);
            // Rank decides here, not importance: a fact (1) that matches a personal memory (5)
            // goes even if it is the more important one. Equal ranks drop b.
            if (similarity && *similarity > kCrossCategoryThreshold)
                drop(categoryPriority(a.category) < categoryPriority(b.category) ? a.id : b.id);
        }
    }

    if (removedInOrder.empty())
        return 0;
    if (!stored(m_log, index.removeBatch(removedInOrder), "the removal of near-duplicates"))
        return 0;
    m_log.debug(kRepairerSubsystem, fmt::format("Removed {} near-duplicates", removedInOrder.size()));
    return static_cast<std::int64_t>(removedInOrder.size());
}

// Age runs from the last access, and each cycle takes the whole step again: at 400 days without a
// recall, an importance of 0.5 falls to 0.3, and one of 0.3 to the floor of 0.15.
void RepairCycle::decayOldMemories(const std::vector<IndexEntry>& entries)
{
    const auto current = now();
    auto& index = m_services.memoryIndex;
    std::int64_t importanceChanged = 0;
    std::int64_t confidenceChanged = 0;
    for (const auto& entry : entries) {
        if (isDecayExempt(entry))
            continue;
        const double ageDays = std::chrono::duration<double>(current - entry.lastAccessedAt).count() / kSecondsPerDay;
        if (entry.accessCount <= kImportanceDecayMaxAccessCount) {
            if (double step = importanceStep(ageDays); step > 0) {
                double importance = std::max(entry.importance - step, kImportanceFloor);
                // A value already at its floor comes out equal and is not written again.
                if (importance != entry.importance && stored(m_log, index.updateImportance(entry.id, importance), "the decay of memory " + std::to_string(entry.id)))
                    ++importanceChanged;
            }
        }
        if (double step = confidenceStep(ageDays); step > 0) {
            // A personal memory takes half the weighted step: 200 days old with 3 recalls, it
            // loses 0.15 × 0.6 × 0.5 = 0.045, going from 0.8 to 0.755.
            double weight = accessWeight(entry.accessCount) * (entry.category == "personal" ? 0.5 : 1.0);
            double confidence = std::max(entry.confidence - step * weight, kConfidenceFloor);
            if (confidence != entry.confidence && stored(m_log, index.updateConfidence(entry.id, confidence), "the decay of memory " + std::to_string(entry.id)))
                ++confidenceChanged;
        }
    }
    if (importanceChanged > 0)
        m_log.debug(kRepairerSubsystem, fmt::format("Decayed importance on {} memories", importanceChanged));
    if (confidenceChanged > 0)
        m_log.debug(kRepairerSubsystem, fmt::format("Decayed confidence on {} memories (age+access weighted)", confidenceChanged));
}

} // namespace kiv::memory
