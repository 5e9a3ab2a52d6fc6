/*
 * Finds near-duplicate memories and reduces each set to one keeper. A run first plans: it pairs
 * unpinned entries within a category, compares their vectors and sorts each drop into plain
 * deletion or a merge. It then carries out the merges, asking the repair model for a joint text
 * and writing it to the keeper, and only at the end removes all drops in one batch. The mutex
 * guards just the time of the last run, not the work itself.
 */
#include "KivMemory/Upkeep/DeepDeduplication.h"

#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Upkeep/DuplicateCandidates.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace kiv::memory {

namespace {

// One keeper and everything merged into it during a run.
struct Merge {
    IndexEntry keeper;
    // Runs parallel to dropTexts: both get one element per merged memory.
    std::vector<std::int64_t> dropIDs {};
    std::vector<std::string> dropTexts {};
    // Starts at the keeper's own value and rises to the highest among its drops, as does
    // confidence.
    double importance { 0 };
    double confidence { 0 };
    std::vector<std::string> entities {};
};

// Appends what is missing and keeps the existing order: A, B plus B, C gives A, B, C. The
// comparison is exact, so spellings that differ in case both stay.
void addEntities(std::vector<std::string>& into, const std::vector<std::string>& more)
{
    for (const auto& entity : more) {
        if (std::ranges::find(into, entity) == into.end())
            into.push_back(entity);
    }
}

} // namespace

std::string DeepDedupReport::summary() const
{
    // Covers the empty report of a run skipped by the cooldown as well as an index without
    // memories.
    if (memoriesBefore < 1)
        return "no-op";
    return fmt::format("{}→{} ({} deleted, {} merged)", memoriesBefore, memoriesAfter, deleted, merged);
}

std::string mergeMemoriesPrompt(std::string_view textA, std::string_view textB)
{
    // Each text is cut to its first 300 characters, which bounds the prompt however long the
    // memories are.
    return "Merge these two similar memory entries into ONE concise, complete fact.\n"
           "Preserve ALL unique information from both. Keep specific names, dates, numbers, and decisions.\n"
           "Drop any repeated information.\n\nMEMORY A: "
        + text::characterPrefix(textA, DeepDeduplication::kPromptCharacters) + "\nMEMORY B: "
        + text::characterPrefix(textB, DeepDeduplication::kPromptCharacters)
        + "\n\nReply with ONLY the merged fact text. One or two sentences maximum.";
}

DeepDeduplication::DeepDeduplication(UpkeepServices services)
    : m_services(std::move(services))
    , m_log(m_services.log)
{
}

time::TimePoint DeepDeduplication::now() const
{
    return m_services.now ? m_services.now() : time::Clock::now();
}

// Returns nothing without a model, without a reply, or when the trimmed reply has fewer than 10
// characters. The caller then goes on with the text it had.
std::optional<std::string> DeepDeduplication::synthesizeMergedMemory(std::string_view textA, std::string_view textB)
{
    auto model = m_services.resolver.resolve(WorkerRole::repair);
    if (!model)
        return std::nullopt;
    auto reply = m_services.query.queryOllama(*model, mergeMemoriesPrompt(textA, textB), std::nullopt, BridgeFallback::allowed);
    if (!reply)
        return std::nullopt;
    auto trimmed = text::trimmedWhitespace(*reply);
    if (text::characterCount(trimmed) < kShortestMergedText)
        return std::nullopt;
    return trimmed;
}

DeepDedupReport DeepDeduplication::run(DedupRun mode)
{
    {
        std::lock_guard lock(m_mutex);
        // A run exactly twelve hours after the last is still skipped. A forced run ignores the
        // cooldown but restarts it for the next one.
        if (mode == DedupRun::ifDue && m_lastRunTime && now() - *m_lastRunTime <= kCooldown) {
            m_log.debug(kRepairerSubsystem, "Deep dedup skipped — cooldown");
            return {};
        }
        // Set before the work starts, so a second run that is only due finds the cooldown active
        // while this one is still busy.
        m_lastRunTime = now();
    }
    // The steady clock measures the duration, since now() may be supplied from outside and wall
    // time can jump.
    const auto startedAt = std::chrono::steady_clock::now();
    auto& index = m_services.memoryIndex;
    const auto entries = index.loadedEntries();
    DeepDedupReport report;
    report.memoriesBefore = static_cast<std::int64_t>(entries.size());
    if (entries.size() < 2)
        return report;
    m_log.debug(kRepairerSubsystem, fmt::format("Deep dedup starting — {} memories", entries.size()));

    std::vector<IndexEntry> candidates;
    // Pinned entries are counted in memoriesBefore but never enter a pair, so they can be neither
    // keeper nor drop.
    std::ranges::copy_if(entries, std::back_inserter(candidates), [](const IndexEntry& entry) { return !entry.pinned; });

    // Holds the ids already planned for removal, while keepers holds those that have absorbed
    // another memory. An id never gets into both.
    std::unordered_set<std::int64_t> consumed;
    std::unordered_set<std::int64_t> keepers;
    std::vector<std::int64_t> deletions;
    std::vector<Merge> merges;
    std::map<std::int64_t, std::size_t> mergeOfKeeper;

    for (const auto& group : groupByCategory(candidates)) {
        if (group.size() < 2)
            continue;
        auto pairs = keywordCandidatePairs(group, kCandidates, consumed);
        auto vectors = index.embeddingsForIDs(pairs.involvedIDs);
        for (const auto& [a, b] : pairs.pairs) {
            // The pairs were all built before this loop, so an earlier pair may have consumed one
            // side since: after (1, 2) drops 2, the pair (2, 5) must not use it.
            if (consumed.contains(a.id) || consumed.contains(b.id))
                continue;
            auto similarity = pairSimilarity(vectors, a.id, b.id);
            // Both limits are exclusive: 0.88 is left alone, 0.90 and even 0.95 are merged, 0.97
            // is deleted. Without comparable vectors the pair is skipped.
            if (!similarity || *similarity <= kMergeThreshold)
                continue;
            // The more important memory stays; on a tie it is a, the one with the lower id.
            const IndexEntry* keeper = a.importance >= b.importance ? &a : &b;
            const IndexEntry* drop = keeper == &a ? &b : &a;
            // A keeper already holds what an earlier pair gave it: it stays.
            if (keepers.contains(drop->id))
                std::swap(keeper, drop);
            // Still true after the swap means both sides are keepers, and dropping either would
            // lose what it has absorbed.
            if (keepers.contains(drop->id))
                continue;
            keepers.insert(keeper->id);
            consumed.insert(drop->id);
            // An almost identical copy goes without a model call, and nothing of it is carried
            // over to the keeper.
            if (*similarity > kDeleteThreshold) {
                deletions.push_back(drop->id);
                ++report.deleted;
                continue;
            }
            // The new merge will sit at merges.size(), so that is the position stored. If memory 4
            // absorbs 7 and later 9, the second pair finds the same slot and one merge gets two
            // drops.
            auto [slot, fresh] = mergeOfKeeper.try_emplace(keeper->id, merges.size());
            if (fresh)
                merges.push_back({ .keeper = *keeper, .importance = keeper->importance, .confidence = keeper->confidence, .entities = keeper->entities });
            // Looked up by position for every pair, because references into the vector do not
            // survive its growth.
            auto& merge = merges[slot->second];
            merge.dropIDs.push_back(drop->id);
            merge.dropTexts.push_back(drop->text);
            merge.importance = std::max(merge.importance, drop->importance);
            merge.confidence = std::max(merge.confidence, drop->confidence);
            addEntities(merge.entities, drop->entities);
        }
    }

    if (!merges.empty()) {
        std::size_t planned = 0;
        for (const auto& merge : merges)
            planned += merge.dropIDs.size();
        m_log.debug(kRepairerSubsystem, fmt::format("Synthesizing {} merges", planned));
    }
    // Drops are folded in one by one: the text merged from the keeper and the first drop is the
    // input for the second. A failed synthesis passes the text on unchanged.
    for (const auto& merge : merges) {
        std::string text = merge.keeper.text;
        for (const auto& dropText : merge.dropTexts)
            text = synthesizeMergedMemory(text, dropText).value_or(text);
        // A keeper whose text cannot be written keeps its partners too.
        auto rewritten = index.updateText(merge.keeper.id, text);
        if (!rewritten || *rewritten == 0)
            continue;
        const auto what = "the merge into memory " + std::to_string(merge.keeper.id);
        // The checks stop at the first write that fails, and the drops are then not queued for
        // deletion.
        if (!stored(m_log, index.updateImportance(merge.keeper.id, merge.importance), what)
            || !stored(m_log, index.updateConfidence(merge.keeper.id, merge.confidence), what)
            || !stored(m_log, index.updateEntities(merge.keeper.id, merge.entities), what))
            continue;
        // Reached only after all of the keeper's writes succeeded. The count is of memories merged
        // away, not of keepers.
        deletions.insert(deletions.end(), merge.dropIDs.begin(), merge.dropIDs.end());
        report.merged += static_cast<std::int64_t>(merge.dropIDs.size());
    }
    if (!deletions.empty() && !stored(m_log, index.removeBatch(deletions), "the removal of merged duplicates"))
        report.merged = 0;

    // Read back from the index, not computed from the counters, so it reflects what is really
    // stored.
    report.memoriesAfter = index.count();
    m_services.army.recordDeepDedupRun(now());
    report.durationMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
    m_log.debug(kRepairerSubsystem, fmt::format("Deep dedup complete in {:.0f}ms — {}", report.durationMs, report.summary()));
    return report;
}

} // namespace kiv::memory
