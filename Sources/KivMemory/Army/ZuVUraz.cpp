/*
 * Runs the memory system's work around a chat: searcherRetrieve finds stored memories and formats
 * them for a prompt, and librarianProcess takes a finished exchange and stores what a local model
 * extracts from it, plus a short episode summary. start comes first, as it initializes the index,
 * restores the saved reflection counter and seeds an empty store. Each librarian run ends in
 * finishRun, which updates the counters and starts reflection or a repair cycle when one is due.
 * m_mutex guards the counters, the stats and the running flag, and is released before model calls,
 * index work and the start callbacks.
 */
#include "KivMemory/Army/ZuVUraz.h"

#include "KivMemory/Army/ContradictionHandling.h"
#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Army/SearcherRetrieval.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/ProgramWrites.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/MemoryHealth.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace kiv::memory {

namespace {

// The source stored with each memory tells extracted facts from the librarian's own episode
// summaries.
constexpr std::string_view kConversationSource = "conversation";
constexpr std::string_view kEpisodeSource = "librarian";
constexpr double kEpisodeImportance = 0.6;
constexpr double kEpisodeConfidence = 0.6;

// Each entry is text, category, importance and entities. They are written only when start finds
// the store empty, so a changed text does not reach a store that already holds memories.
const std::vector<FoundationalMemory> kFoundationalMemories {
    { "Kiv is a desktop AI workspace that runs on this computer. Its brain is a local gateway on port 1984: chats run on local "
      "models through Ollama (127.0.0.1:11434) or, with an ANTHROPIC_API_KEY, on Anthropic's cloud models. The tools it offers "
      "are the ones GET /v1/tools lists; each turn's model sees only the tools of that turn.",
        "technical", 0.85, { "Kiv", "Ollama" } },
    { "Other devices can pair with Kiv over the local network by its address and port 1984; this build does not advertise "
      "itself on the network. A paired device uses this computer's Kiv as its AI backend, so the processing happens on the "
      "user's own hardware.",
        "technical", 0.85, { "Kiv" } },
    { "Kiv's tagline: your AI, on your machine. Its philosophy is privacy-first, user-owned AI: no accounts, no subscriptions, "
      "no data collection. Users bring their own API keys or run models locally.",
        "identity", 0.9, { "Kiv" } },
    { "Mesh is a decentralized network where every instance becomes a node. Mesh peers can delegate tasks, share knowledge, and "
      "sync memories across machines owned by the same user.",
        "technical", 0.8, { "mesh" } },
    { "The Duzoroz od Urevozadad (ZuZ) is the memory system. It uses vector embeddings (nomic-embed-text through Ollama, or a "
      "built-in word and character n-gram encoder while Ollama is away) for semantic search, BM25 for keyword search, and "
      "Reciprocal Rank Fusion to combine results. The Librarian extracts memories from conversations, the Searcher retrieves "
      "them, the Repairer deduplicates and compresses, and the Watcher identifies patterns.",
        "technical", 0.8, { "Duzoroz od Urevozadad", "ZuZ" } },
    { "Vello is the default agent: the lead agent inside Kiv, who answers a chat unless another agent is chosen. Drevn is a "
      "background agent that triages errors and dispatches repairs; it does not chat. GET /v1/agents lists the chat agents.",
        "identity", 0.9, { "Vello", "Drevn" } },
    { "Kiv is a local-first AI platform. The user owns their Kiv instance and all data stays on the user's devices.",
        "system", 0.85, { "Kiv", "platform" } },
};

// Nothing means that the memory keeps whatever confidence the index gave it, since indexMemories
// then makes no update. "identity" gives 0.9, "episode" 0.6 and "technical" nothing.
std::optional<double> confidenceFor(std::string_view category)
{
    if (category == "personal" || category == "identity")
        return 0.9;
    if (category == "preference" || category == "episode")
        return 0.6;
    return std::nullopt;
}

// Readers of the stats get a string either way, an ISO 8601 time or the word "never", and need not
// handle null.
json::Value dateOrNever(const std::optional<time::TimePoint>& date)
{
    return date ? json::Value(time::iso8601(*date)) : json::Value("never");
}

// The set is ordered, so the same tools always give the same text: "write" and "read" become
// "read,write", and an empty set an empty string.
std::string joinedTools(const std::set<std::string, std::less<>>& names)
{
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty())
            joined += ',';
        joined += name;
    }
    return joined;
}

} // namespace

// The span views a constant vector that lives as long as the program, so callers may keep it.
std::span<const FoundationalMemory> foundationalMemories() { return kFoundationalMemories; }

// The limits are exclusive at the top: 9 is still a handful, 10 starts "The Librarian is awake"
// and 1000 starts "Alexandria lives". A count of 1 gives "1 memory", and a negative count is shown
// as 0.
std::string libraryMoodLine(std::int64_t count)
{
    std::string mood;
    if (count <= 0)
        mood = "The shelves are empty. Let's fill them.";
    else if (count < 10)
        mood = "A handful of scrolls. The beginning of wisdom.";
    else if (count < 100)
        mood = fmt::format("{} scrolls. The Librarian is awake.", count);
    else if (count < 1000)
        mood = fmt::format("{} scrolls. The Library knows things.", count);
    else
        mood = fmt::format("{} scrolls. Alexandria lives.", count);
    return fmt::format("Library holds {} {} — {}", std::max<std::int64_t>(count, 0), count == 1 ? "memory" : "memories", mood);
}

// m_log is built from the member, not from the parameter, which has already been moved from.
// m_services therefore has to be declared before m_log.
ZuVUraz::ZuVUraz(Services services)
    : m_services(std::move(services))
    , m_log(m_services.log)
{
}

time::TimePoint ZuVUraz::now() const
{
    // An injected clock replaces the system clock. Some callers hold m_mutex at this point, so
    // that clock must not call back into this object.
    return m_services.now ? m_services.now() : time::Clock::now();
}

// Later calls return at once: the flag is set under the lock before the slow work begins, so two
// threads cannot both initialize and seed.
void ZuVUraz::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_isRunning)
            return;
        m_isRunning = true;
        auto stored = m_services.settings.objectForKey(kIndexedSinceReflectionKey);
        // A missing or non-integer setting is ignored and the counter keeps its value. finishRun
        // is the writer of this setting, so progress towards the next reflection survives a
        // restart.
        if (stored && stored->is_number_integer())
            m_memoriesIndexedSinceReflection = stored->get<std::int64_t>();
    }
    // Everything below reads or writes the index, so it has to be initialized first.
    m_services.memoryIndex.initialize();
    migrateExistingMemories();
    // A vectors.db that cannot be read is not empty: seeding it would write
    // over what a restore brings back.
    auto stored = m_services.memoryIndex.storedCount();
    // storedCount can report an error, which count cannot express; only a definite 0 leads to
    // seeding.
    if (!stored)
        m_log.error(kLogSubsystem, "Foundational memories not seeded: " + stored.error().error());
    else if (*stored == 0)
        seedFoundationalMemories();
    // The mood is the librarian's whimsy, not news for whoever reads the log.
    m_log.debug(kLogSubsystem, libraryMoodLine(m_services.memoryIndex.count()));
}

// Changes nothing and only logs the state of the index. It runs before the seeding, so the count
// it reports does not include the seeds.
void ZuVUraz::migrateExistingMemories()
{
    auto count = m_services.memoryIndex.count();
    if (count > 0)
        m_log.debug(kLogSubsystem, fmt::format("Migration skipped — already populated ({} entries)", count));
    else
        m_log.debug(kLogSubsystem, "Migration skipped — no earlier memory store to import from");
}

void ZuVUraz::seedFoundationalMemories()
{
    std::size_t stored = 0;
    for (const auto& seed : kFoundationalMemories) {
        // A refused entry does not stop the others; the difference shows up as a warning with both
        // numbers.
        if (m_services.memoryIndex.addWithEntities(seed.text, seed.category, kSeedSource, seed.importance, seed.entities, now()))
            ++stored;
    }
    if (stored == kFoundationalMemories.size()) {
        m_log.debug(kLogSubsystem, fmt::format("Seeded {} foundational memories into empty library", stored));
        return;
    }
    m_log.warn(kLogSubsystem, fmt::format("Seeded {} of {} foundational memories into empty library; the index refused the others",
                                  stored, kFoundationalMemories.size()));
}

// The lock is held while the whole object is built, so the figures belong to one moment. The deep
// dedup figures are not part of it and are read through stats.
json::Value ZuVUraz::getStats() const
{
    std::lock_guard lock(m_mutex);
    return json::Value {
        { "memoriesExtracted", m_stats.memoriesExtracted },
        { "searchesPerformed", m_stats.searchesPerformed },
        { "repairCycles", m_stats.repairCycles },
        { "duplicatesRemoved", m_stats.duplicatesRemoved },
        { "memoriesCompressed", m_stats.memoriesCompressed },
        { "lastLibrarianRun", dateOrNever(m_stats.lastLibrarianRun) },
        { "lastSearcherRun", dateOrNever(m_stats.lastSearcherRun) },
        { "lastRepairRun", dateOrNever(m_stats.lastRepairRun) },
        { "lastWatcherRun", dateOrNever(m_stats.lastWatcherRun) },
        { "conversationCount", m_conversationCount },
        { "isRunning", m_isRunning },
    };
}

// The two amounts are added to running totals. A cycle that removed and compressed nothing still
// counts as a cycle and moves the date.
void ZuVUraz::recordRepairCycle(std::int64_t duplicatesRemoved, std::int64_t memoriesCompressed, time::TimePoint finishedAt)
{
    std::lock_guard lock(m_mutex);
    ++m_stats.repairCycles;
    m_stats.duplicatesRemoved += duplicatesRemoved;
    m_stats.memoriesCompressed += memoriesCompressed;
    m_stats.lastRepairRun = finishedAt;
}

void ZuVUraz::recordDeepDedupRun(time::TimePoint finishedAt)
{
    std::lock_guard lock(m_mutex);
    ++m_stats.deepDedupRuns;
    m_stats.lastDeepDedupRun = finishedAt;
}

void ZuVUraz::recordWatcherRun(time::TimePoint at)
{
    std::lock_guard lock(m_mutex);
    m_stats.lastWatcherRun = at;
}

ArmyStats ZuVUraz::stats() const
{
    // Returns a copy made under the lock, so the caller can read it at leisure while other threads
    // go on counting.
    std::lock_guard lock(m_mutex);
    return m_stats;
}

std::int64_t ZuVUraz::memoriesIndexedSinceReflection() const
{
    std::lock_guard lock(m_mutex);
    // Goes back to 0 when finishRun finds a reflection due, so it is a distance from the last
    // reflection and not a total.
    return m_memoriesIndexedSinceReflection;
}

// Returns the text block to put into the prompt, or an empty string when nothing matched.
std::string ZuVUraz::searcherRetrieve(std::string_view userMessage, const json::Value* conversationHistory)
{
    // A steady clock measures the duration, as a change of the system time would distort it.
    const auto startedAt = std::chrono::steady_clock::now();
    const std::string query = searcherQuery(userMessage, conversationHistory);
    // Judged on the message alone, while the query may also draw on the history. The result picks
    // the search parameters and later the way the block is formatted.
    const bool explicitRecall = isExplicitRecall(userMessage);
    const auto parameters = explicitRecall ? kExplicitRecallSearch : kOrdinarySearch;
    auto hits = m_services.memoryIndex.search(query, parameters.topK, parameters.minScore, std::nullopt, AgentRole::directUser);
    const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
    {
        // Taken only after the search, so a slow search does not block other threads. Searches
        // without a hit are counted too.
        std::lock_guard lock(m_mutex);
        ++m_stats.searchesPerformed;
        m_stats.lastSearcherRun = now();
    }
    if (hits.empty()) {
        m_log.info(kSearcherSubsystem, fmt::format("No results for query (elapsed: {:.0f}ms)", elapsedMs));
        return {};
    }
    // The early return above guarantees at least one hit, so front is valid; its score is logged
    // as the top one.
    m_log.info(kSearcherSubsystem, fmt::format("{} matches in {:.0f}ms (top: {:.2f})", hits.size(), elapsedMs, hits.front().score));
    // The recency note, when there is one, stands in front of the memories.
    std::string block = recencyNote(hits, now()).value_or("");
    block += formatMemoriesForPrompt(hits, explicitRecall, kSearcherDisplayName);
    return block;
}

std::vector<ExtractedMemory> ZuVUraz::detectContradictions(std::vector<ExtractedMemory> memories)
{
    // The namespace must be spelled out: inside this method the bare name would find the member
    // itself and not the free function.
    return kiv::memory::detectContradictions(std::move(memories),
        ContradictionServices { m_services.memoryIndex, m_services.resolver, m_services.query, m_log });
}

// Tries the resolved model, then the other installed candidates in order of preference, until one
// replies. answeredBy names the model whose reply is returned, and stays at the resolved one when
// none replies.
std::optional<std::string> ZuVUraz::askExtractionModels(const std::string& resolved, const std::string& prompt, std::string& answeredBy)
{
    const std::optional<std::string> kJSON = "json";
    answeredBy = resolved;
    // Bridge fallback is not allowed here or in the retries, so the exchange's text goes only to
    // the local model server.
    if (auto reply = m_services.query.queryOllama(resolved, prompt, kJSON, BridgeFallback::notAllowed))
        return reply;
    auto installed = m_services.installedModelNames ? m_services.installedModelNames() : std::nullopt;
    // Without a list there is no telling which candidates exist, so no further request is made.
    if (!installed)
        return std::nullopt;
    for (const auto& candidate : WorkerModelResolver::priorityList(WorkerRole::extraction)) {
        // This model has just failed to reply, so asking it again would only add another wait.
        if (candidate == resolved)
            continue;
        // The same prefix rule as in WorkerModelResolver::resolve: an installed
        // "qwen2.5:7b-instruct-q8_0" makes the candidate "qwen2.5:7b" worth asking.
        if (std::ranges::none_of(*installed, [&](const std::string& name) { return name.starts_with(candidate); }))
            continue;
        m_log.trace(fmt::format("[ZuZ·Librarian] extraction retry — primary={} fallback={}", resolved, candidate));
        if (auto reply = m_services.query.queryOllama(candidate, prompt, kJSON, BridgeFallback::notAllowed)) {
            answeredBy = candidate;
            return reply;
        }
    }
    return std::nullopt;
}

// Every failure returns an empty list, just like an exchange with nothing worth keeping. Only the
// health report tells them apart: a missing model, no reply, or a reply that could not be parsed.
std::vector<ExtractedMemory> ZuVUraz::extractMemories(std::string_view userMessage, std::string_view assistantResponse,
    std::span<const std::string> activeSkillIDs)
{
    auto resolved = m_services.resolver.resolve(WorkerRole::extraction);
    if (!resolved) {
        // Without a resolved model no request is made; the report names a model that would fill
        // the gap.
        m_services.health.report(MemoryHealthStatus::modelMissing("extraction", std::string(kSuggestedExtractionModel)));
        return {};
    }
    const std::string prompt = librarianprompts::extractionPrompt(userMessage, assistantResponse, activeSkillIDs);
    std::string answeredBy;
    auto reply = askExtractionModels(*resolved, prompt, answeredBy);
    if (!reply) {
        m_log.trace("[ZuZ·Librarian] extraction call returned nothing — model=" + *resolved + " — local Ollama failed");
        m_services.health.report(MemoryHealthStatus::writeError("extraction call returned nothing (model=" + *resolved + ")"));
        return {};
    }
    // Gets the name of the model that really replied, which after a retry is not the resolved one.
    auto parsed = parseExtractionReply(*reply, answeredBy, m_log);
    if (!parsed) {
        m_services.health.report(MemoryHealthStatus::writeError(parsed.error().message));
        return {};
    }
    return std::move(*parsed);
}

// Asks the retrieval role's model, once and without trying other candidates. A failure is only a
// debug line and no health report, unlike in extractMemories.
std::optional<std::string> ZuVUraz::summarizeEpisode(std::string_view userMessage, std::string_view assistantResponse)
{
    auto model = m_services.resolver.resolve(WorkerRole::retrieval);
    if (!model) {
        m_log.debug(kLibrarianSubsystem, "episode summary skipped: no retrieval model resolved");
        return std::nullopt;
    }
    // No format is passed, as the summary is free text and not JSON.
    auto reply = m_services.query.queryOllama(*model, librarianprompts::episodePrompt(userMessage, assistantResponse), std::nullopt,
        BridgeFallback::notAllowed);
    if (!reply) {
        m_log.debug(kLibrarianSubsystem, "episode summary skipped: the model returned nothing");
        return std::nullopt;
    }
    m_log.debug(kLibrarianSubsystem, fmt::format("episode summary: model={} raw={} chars", *model, text::characterCount(*reply)));
    return cleanEpisodeSummary(*reply);
}

// Screens, stores and counts one exchange. The steps depend on their order: identity claims go
// before the contradiction check so that it does no work for them, and only what passes both is
// indexed and linked. A failed extraction gives an empty list, and the run still goes on to the
// episode.
void ZuVUraz::librarianProcess(std::string_view userMessage, std::string_view assistantResponse, std::string_view /*model*/,
    const std::vector<std::string>& activeSkillIDs, const std::set<std::string, std::less<>>& executedToolNames)
{
    // Comes before everything else, so after a sensitive tool neither text reaches a model or the
    // index. Such an exchange is not counted either and does not bring the next repair cycle
    // closer.
    if (auto sensitive = sensitiveToolsUsed(executedToolNames); !sensitive.empty()) {
        m_log.info(kLibrarianSubsystem, extractionSkippedLine(sensitive));
        return;
    }
    const auto startedAt = std::chrono::steady_clock::now();
    std::int64_t conversationNumber = 0;
    {
        std::lock_guard lock(m_mutex);
        // The number is taken under the lock and kept for the whole run, so runs at the same time
        // have different numbers when finishRun checks for a repair.
        conversationNumber = ++m_conversationCount;
    }
    m_log.trace(fmt::format("[ZuZ·Librarian] BEGIN — userMsg={} chars, assistant={} chars, skills={}, tools={}",
        text::characterCount(userMessage), text::characterCount(assistantResponse), activeSkillIDs.size(), joinedTools(executedToolNames)));

    auto memories = extractMemories(userMessage, assistantResponse, activeSkillIDs);
    m_log.trace(fmt::format("[ZuZ·Librarian] STEP-1 extractMemories returned {} items", memories.size()));
    // remove_if moves the memories to keep to the front and returns the leftover tail. With 5
    // memories and 2 claims the tail has 2 elements, and erasing it leaves 3.
    auto claims = std::ranges::remove_if(memories, [](const ExtractedMemory& memory) { return looksLikeAssistantIdentityClaim(memory.text); });
    // Read before the erase, which invalidates the iterators that the range is made of.
    const auto rejected = claims.size();
    memories.erase(claims.begin(), claims.end());
    if (rejected > 0)
        m_log.trace(fmt::format("[ZuZ·Librarian] STEP-1.1 rejected {} assistant-identity-shaped memorie(s)", rejected));

    // The list is moved into the check and replaced by its result, so its size must be noted
    // beforehand for the trace.
    const auto screenedFrom = memories.size();
    memories = detectContradictions(std::move(memories));
    m_log.trace(fmt::format("[ZuZ·Librarian] STEP-1.5 detectContradictions kept {} / {} (dropped={})", memories.size(), screenedFrom,
        static_cast<std::int64_t>(screenedFrom) - static_cast<std::int64_t>(memories.size())));

    std::int64_t stored = indexMemories(memories);
    // Linking is optional: without a callback, or without two entities to link, the step is
    // skipped.
    if (auto links = coMentionLinks(memories); !links.empty() && m_services.linkEntities)
        m_services.linkEntities(links);
    stored += storeEpisode(userMessage, assistantResponse);
    finishRun(stored, startedAt, conversationNumber);
}

// Returns how many memories the index accepted. A refused one is logged and skipped, and the rest
// are still tried.
std::int64_t ZuVUraz::indexMemories(const std::vector<ExtractedMemory>& memories)
{
    std::int64_t indexed = 0;
    for (const auto& memory : memories) {
        auto id = m_services.memoryIndex.addWithEntities(memory.text, memory.category, kConversationSource, memory.importance,
            memory.entities, now());
        if (!id) {
            // The log gets the category and the length, but not the memory's text.
            const auto length = text::characterCount(memory.text);
            m_log.error("ZuZ·Army", fmt::format("Failed to index extracted memory. Category: {}. Length: {} chars", memory.category, length));
            m_log.trace(fmt::format("[ZuZ·Librarian] STEP-2 INDEX-FAILED cat={} chars={}", memory.category, length));
            continue;
        }
        ++indexed;
        // The confidence needs the id that the index has just returned. If this second write is
        // refused, the memory stays stored and counted.
        if (auto confidence = confidenceFor(memory.category))
            logRefusedWrite(m_services.memoryIndex.updateConfidence(*id, *confidence), *id);
    }
    m_log.trace(fmt::format("[ZuZ·Librarian] STEP-2 indexed {} / {} into memoryIndex", indexed, memories.size()));
    return indexed;
}

// Takes the result of a confidence update and logs it only on failure; the caller carries on
// either way.
void ZuVUraz::logRefusedWrite(const WriteResult& written, std::int64_t id) const
{
    if (!written)
        m_log.error("ZuZ·Army", fmt::format("The confidence of memory {} was not stored: {}", id, written.error().message));
}

std::int64_t ZuVUraz::storeEpisode(std::string_view userMessage, std::string_view assistantResponse)
{
    auto summary = summarizeEpisode(userMessage, assistantResponse);
    // Without a summary the episode adds nothing to the run's count.
    if (!summary)
        return 0;
    if (auto id = m_services.memoryIndex.add(*summary, kEpisodeCategory, kEpisodeSource, kEpisodeImportance, now()))
        logRefusedWrite(m_services.memoryIndex.updateConfidence(*id, kEpisodeConfidence), *id);
    return 1;
}

// Takes the counters forward under the lock, then does the logging, saving and callbacks without
// it, so that a callback may call this object's locking methods.
void ZuVUraz::finishRun(std::int64_t stored, std::chrono::steady_clock::time_point startedAt, std::int64_t conversationNumber)
{
    bool reflect = false;
    std::int64_t sinceReflection = 0;
    {
        std::lock_guard lock(m_mutex);
        m_stats.memoriesExtracted += stored;
        m_stats.lastLibrarianRun = now();
        m_memoriesIndexedSinceReflection += stored;
        // Comparison and reset happen under one lock, so of several runs ending together only one
        // sees the threshold reached. Any excess is dropped: a run that ends 2 above the threshold
        // still leaves 0.
        reflect = m_memoriesIndexedSinceReflection >= kReflectionThreshold;
        if (reflect)
            m_memoriesIndexedSinceReflection = 0;
        // Copied for the save below, which happens after the lock is released; it already holds
        // the 0 when a reflection is due.
        sinceReflection = m_memoriesIndexedSinceReflection;
    }
    const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
    // Nothing kept is a trace; what was kept is news.
    if (stored == 0)
        m_log.debug(kLibrarianSubsystem, fmt::format("Extracted {} memories in {:.0f}ms", stored, elapsedMs));
    else
        m_log.info(kLibrarianSubsystem, fmt::format("Extracted {} memories in {:.0f}ms", stored, elapsedMs));
    (void)m_services.settings.setInteger(kIndexedSinceReflectionKey, sinceReflection);
    // By now the reset counter has been handed to the settings, so a restart during the reflection
    // does not begin from the old count. The time is noted even when no reflection callback is
    // set.
    if (reflect) {
        (void)m_services.settings.setString(kLastReflectAtKey, time::iso8601(now()));
        if (m_services.startReflection)
            m_services.startReflection();
    }
    // Goes by the number of the exchange, so runs that stored nothing count as well. start
    // restores only the reflection counter, so this count begins anew with each object.
    if (conversationNumber % kRepairEveryExchanges == 0 && m_services.startRepairCycle)
        m_services.startRepairCycle();
}

} // namespace kiv::memory
