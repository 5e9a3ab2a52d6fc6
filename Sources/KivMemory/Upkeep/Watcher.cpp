/*
 * Does two separate jobs on the memory index. check records its run, logs the counts, starts a
 * repair cycle when the last one is over six hours old, then looks at the model server and the
 * embedding model. generateReflection puts the newest memories into a prompt, asks the model for
 * patterns and stores the usable ones under a category of their own. A failed reflection ends with
 * a log line and is not retried here.
 */
#include "KivMemory/Upkeep/Watcher.h"

#include "KivBase/Json.h"
#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Upkeep/RepairCycle.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::memory {

namespace {

// The "reflections" list of objects, or nothing.
std::optional<std::vector<json::Value>> reflectionItems(std::string_view reply)
{
    // One item that is not an object discards the whole list, so later code can read fields from
    // each item without checking its type.
    auto parsed = json::parse(reply);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto* list = json::find(*parsed, "reflections");
    if (!list || !list->is_array() || !std::ranges::all_of(*list, [](const json::Value& item) { return item.is_object(); }))
        return std::nullopt;
    return std::vector<json::Value>(list->begin(), list->end());
}

// Tries the reply as it stands, and only if that fails with its code fences removed. An empty
// result means an empty list or nothing readable; the caller handles both alike.
std::vector<json::Value> parseReflections(std::string_view reply)
{
    if (auto items = reflectionItems(reply))
        return *items;
    return reflectionItems(withoutCodeFences(reply)).value_or(std::vector<json::Value> {});
}

} // namespace

// The doubled braces print as single ones. Only the memory list is cut to length here;
// generateReflection limits the entity names by number beforehand.
std::string reflectionPrompt(std::size_t recentCount, std::string_view entityList, std::string_view memoryList)
{
    return fmt::format("You are analyzing a personal knowledge base. Review these {} recent memories and identify 2-3 meaningful patterns.\n\n"
                       "Focus on:\n- What topics is the user most interested in lately?\n- What recurring themes, goals, or concerns appear?\n"
                       "- Are there connections between different topics that might not be obvious?\n\nKnown entities: {}"
                       "\n\nRecent memories:\n{}\n\nReturn ONLY valid JSON:\n"
                       "{{\"reflections\": [{{\"text\": \"...\", \"importance\": 0.8}}]}}\n\nRules:\n"
                       "- Each reflection should be a clear, insightful observation (not just restating a memory)\n"
                       "- Importance: 0.8 for strong patterns, 0.7 for moderate patterns, 0.6 for emerging trends\n"
                       "- Keep each reflection under 100 words",
        recentCount, entityList, text::characterPrefix(memoryList, Watcher::kMemoryListCharacters));
}

Watcher::Watcher(Services services)
    : m_services(std::move(services))
    , m_log(m_services.upkeep.log)
{
}

time::TimePoint Watcher::now() const
{
    return m_services.upkeep.now ? m_services.upkeep.now() : time::Clock::now();
}

void Watcher::check()
{
    // The run is stamped before the work, so a long repair cycle below does not delay the stamp.
    m_services.upkeep.army.recordWatcherRun(now());
    auto& index = m_services.upkeep.memoryIndex;
    const auto total = index.count();
    std::string categories;
    for (const auto& [category, count] : index.categoryCounts()) {
        if (!categories.empty())
            categories += ',';
        // Builds a list such as fact:12,personal:3.
        categories += fmt::format("{}:{}", category, count);
    }
    m_log.debug(kWatcherSubsystem, fmt::format("Health — {} memories [{}]", total, categories));

    // run blocks this thread until the cycle ends. It tests the cooldown again under its own lock,
    // so a cycle that finished in between makes it skip.
    if (now() - m_services.repair.lastRepairTime() > RepairCycle::kCooldown) {
        m_log.debug(kWatcherSubsystem, "Triggering scheduled repair");
        m_services.repair.run();
    }
    // A server that is not running lists no models: pulling one would not help.
    // Its absence is the program's one warning, which names what waits for it.
    if (!m_services.tags.isAlive()) {
        m_log.debug(kWatcherSubsystem, "Ollama is not running — extraction will fail until it is started (ollama serve)");
        return;
    }
    const auto embeddingModel = m_services.embeddingModelName ? m_services.embeddingModelName() : std::string();
    // The memory's encoder names the missing model, with the pull, once when
    // it finds it; a reminder at every check would only repeat it.
    if (!m_services.tags.isModelAvailable(embeddingModel))
        m_log.debug(kWatcherSubsystem, embeddingModel + " model missing — run: ollama pull " + embeddingModel);
}

void Watcher::generateReflection()
{
    auto& index = m_services.upkeep.memoryIndex;
    std::vector<IndexEntry> recent;
    // Earlier reflections are left out, so new ones are not drawn from the model's own
    // conclusions.
    std::ranges::copy_if(index.loadedEntries(), std::back_inserter(recent),
        [](const IndexEntry& entry) { return entry.category != kReflectionCategory; });
    // Newest first, so the cut to kMaxReflectionMemories drops the oldest; entries with equal
    // times keep the index's order.
    std::ranges::stable_sort(recent, std::ranges::greater {}, &IndexEntry::timestamp);
    // Tested after the filter, so stored reflections do not help to reach the minimum.
    if (recent.size() < kMinReflectionMemories) {
        m_log.debug(kWatcherSubsystem, fmt::format("Reflection skipped — only {} memories (need {})", recent.size(), kMinReflectionMemories));
        return;
    }
    // The min keeps resize from padding a shorter list with blank entries.
    recent.resize(std::min(recent.size(), kMaxReflectionMemories));
    std::string memoryList;
    for (const auto& entry : recent) {
        if (!memoryList.empty())
            memoryList += '\n';
        memoryList += "- [" + entry.category + "] " + entry.text;
    }
    auto names = index.entityNames();
    // Sorted before the cut, so the same set of names gives the same selection whatever order the
    // index returns.
    std::ranges::sort(names);
    if (names.size() > kMaxEntityNames)
        names.resize(kMaxEntityNames);
    const auto entityList = fmt::format("{}", fmt::join(names, ", "));

    const auto prompt = reflectionPrompt(recent.size(), entityList, memoryList);
    auto model = m_services.upkeep.resolver.resolve(WorkerRole::reflection);
    // Without the server, its absence is the program's one warning.
    const auto level = m_services.tags.isAlive() ? ArmyLogLevel::error : ArmyLogLevel::debug;
    if (!model) {
        m_log.write(level, kWatcherSubsystem, "Reflection failed — no installed model for reflection role");
        return;
    }
    auto reply = m_services.upkeep.query.queryOllama(*model, prompt, std::string("json"), BridgeFallback::allowed);
    if (!reply) {
        m_log.write(level, kWatcherSubsystem, "Reflection failed — Ollama unavailable");
        return;
    }
    auto items = parseReflections(*reply);
    if (items.empty()) {
        m_log.warn(kWatcherSubsystem, "Reflection failed — no valid reflections parsed");
        return;
    }
    std::int64_t stored = 0;
    for (const auto& item : items) {
        const auto* text = json::findString(item, "text");
        // A missing or too short text skips this item only; the others can still be stored.
        if (!text || text::characterCount(*text) < kShortestReflection)
            continue;
        double importance = json::numberIfPresent(item, "importance").value_or(kDefaultReflectionImportance);
        // The prompt asks for 0.6 to 0.8, but the reply may hold another number, so it is brought
        // into range before it is stored.
        importance = std::clamp(importance, kMinReflectionImportance, kMaxReflectionImportance);
        // A refused add is not counted, and the line below is logged only if something was kept.
        if (index.add(*text, kReflectionCategory, kReflectionSource, importance, now()))
            ++stored;
    }
    if (stored > 0)
        m_log.debug(kWatcherSubsystem, fmt::format("Generated {} reflections from {} memories", stored, recent.size()));
}

} // namespace kiv::memory
