// The repair cycle's third step: a day's week-old conversation episodes
// condensed into a few facts by the local repair model.

#include "KivBase/Json.h"
#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Upkeep/RepairCycle.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <map>

namespace kiv::memory {

namespace {

constexpr std::string_view kFactCategory = "fact";
constexpr std::string_view kCompressedText = "[compressed]";
constexpr std::string_view kCompressionReason = "compression";

// One fact from the model's reply; its text is never empty, because factsFrom skips items without
// one.
struct Fact {
    std::string text;
    double importance;
};

// Nothing unless the reply is a JSON array of objects.
std::optional<std::vector<Fact>> factsFrom(std::string_view reply)
{
    auto parsed = json::parse(reply);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<Fact> facts;
    // One item that is not an object rejects the whole reply, while an object without a usable
    // text is only skipped, so the list can come back empty. compressDay treats both outcomes
    // alike and keeps the episodes.
    for (const auto& item : *parsed) {
        if (!item.is_object())
            return std::nullopt;
        const auto* text = json::findString(item, "text");
        if (!text || text->empty())
            continue;
        facts.push_back({ *text, json::numberIfPresent(item, "importance").value_or(RepairCycle::kDefaultFactImportance) });
    }
    return facts;
}

} // namespace

// The doubled braces are fmt escapes that reach the model as single ones; a literal brace added to
// this template needs the same.
std::string compressEpisodesPrompt(std::size_t count, std::string_view day, std::string_view combined)
{
    return fmt::format("Summarize these {} conversation episodes from {} into 2-3 key facts.\n"
                       "Keep specific details (names, dates, numbers, decisions, outcomes).\n"
                       "Drop filler, greetings, and repetition.\n\nEpisodes:\n{}"
                       "\n\nReturn ONLY a JSON array of facts: [{{\"text\": \"...\", \"importance\": 0.7}}]",
        count, day, text::characterPrefix(combined, RepairCycle::kEpisodePromptCharacters));
}

// Sorts the old episodes into local calendar days and hands each day with enough of them to
// compressDay. The first threshold counts all days together, the second a single day: three old
// episodes on three different days pass kMinOldEpisodes (3), but no day reaches kMinEpisodesPerDay
// (2), so the result is 0.
std::int64_t RepairCycle::compressOldEpisodes(const std::vector<IndexEntry>& entries)
{
    const auto cutoff = now() - kEpisodeAge;
    std::vector<IndexEntry> old;
    for (const auto& entry : entries) {
        // A pinned episode stays as it is.
        if (entry.category == kEpisodeCategory && entry.timestamp < cutoff && !entry.pinned)
            old.push_back(entry);
    }
    if (old.size() < kMinOldEpisodes)
        return 0;

    std::map<std::string, std::vector<IndexEntry>> days;
    for (auto& episode : old)
        days[time::localDayString(episode.timestamp)].push_back(std::move(episode));

    std::int64_t compressed = 0;
    for (auto& [day, episodes] : days) {
        if (episodes.size() < kMinEpisodesPerDay)
            continue;
        // Of 25 old episodes on one day, the first 20 in list order go on and the other 5 stay in
        // the store.
        if (episodes.size() > kMaxEpisodesPerDay)
            episodes.resize(kMaxEpisodesPerDay);
        compressed += compressDay(day, episodes);
    }
    return compressed;
}

// The order protects the episodes: the model answers, its facts are stored, and only then are
// episodes overwritten and removed. A missing model, a failed query or an unreadable reply returns
// 0 and leaves them as they were.
std::int64_t RepairCycle::compressDay(const std::string& day, const std::vector<IndexEntry>& batch)
{
    std::string combined;
    for (const auto& episode : batch) {
        if (!combined.empty())
            combined += '\n';
        combined += "- " + episode.text;
    }
    auto model = m_services.resolver.resolve(WorkerRole::repair);
    if (!model)
        return 0;
    auto reply = m_services.query.queryOllama(*model, compressEpisodesPrompt(batch.size(), day, combined), std::string("json"),
        BridgeFallback::allowed);
    if (!reply)
        return 0;
    auto facts = factsFrom(*reply);
    if (!facts || facts->empty())
        return 0;

    auto& index = m_services.memoryIndex;
    // Each fact takes the first episode's time, so it is dated to the day it tells of and not to
    // the cycle.
    const auto timestamp = batch.front().timestamp;
    // This local hides the free function stored, hence the memory:: in front of the calls below.
    std::int64_t stored = 0;
    for (const auto& fact : *facts) {
        auto id = index.add(fact.text, kFactCategory, kCompressionSource, fact.importance, timestamp);
        if (!id)
            continue;
        (void)memory::stored(m_log, index.updateConfidence(*id, kCompressedFactConfidence), "the confidence of compressed fact " + std::to_string(*id));
        ++stored;
    }
    // Episodes go only once something of them is kept.
    if (stored == 0)
        return 0;
    std::vector<std::int64_t> ids;
    // Only an episode whose text was replaced joins the removal; one whose update is refused stays
    // in the index.
    for (const auto& episode : batch) {
        if (memory::stored(m_log, index.updateWithVersion(episode.id, kCompressedText, kCompressionReason), "the compression of episode " + std::to_string(episode.id)))
            ids.push_back(episode.id);
    }
    if (ids.empty() || !memory::stored(m_log, index.removeBatch(ids), "the removal of compressed episodes"))
        return 0;
    m_log.debug(kRepairerSubsystem, fmt::format("Compressed {} episodes from {} → {} facts", batch.size(), day, facts->size()));
    return static_cast<std::int64_t>(batch.size());
}

} // namespace kiv::memory
