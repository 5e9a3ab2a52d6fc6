/*
 * Turns stored facts into a prompt, asks a local model for a JSON review of them, decodes the
 * reply strictly and writes the accepted parts back through the engine. A reply is decoded in full
 * or dropped, and the fact ids it names are checked against the facts in that same prompt before
 * anything is written for them. A dream pass ends in finishDream whether or not the model
 * answered, so its date moves on either way. The tide sweep needs no model and shares only the
 * services and the last-run record with the dream pass. The mutex guards that record alone and is
 * not held across engine, model or settings calls.
 */
#include "KivMemory/Consolidation/MemoryReflection.h"

#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace kiv::memory {

namespace {

// The key and field names spelled out here are the ones ReflectionResult::fromJson looks up. Since
// it requires them all, a rename on one side only would make it reject answers that follow the
// prompt.
constexpr std::string_view kPromptHead
    = "You are reviewing an AI agent's memory store. Below are facts the agent has learned about its user.\n\n"
      "Review these facts and return a JSON object with:\n"
      "- \"contradictions\": array of {\"fact_ids\": [int], \"issue\": \"string\"} — facts that contradict each other\n"
      "- \"duplicates\": array of {\"fact_ids\": [int], \"merge_to\": \"string\"} — near-duplicate facts to merge\n"
      "- \"stale\": array of {\"fact_id\": int, \"reason\": \"string\"} — facts likely no longer true\n"
      "- \"open_loops\": array of {\"description\": \"string\"} — unresolved threads worth following up\n"
      "- \"summary\": \"string\" — one paragraph reflection on what the agent knows about this user\n\n"
      "Facts to review:\n";
constexpr std::string_view kPromptTail = "\n\nReturn ONLY valid JSON, no explanation.";
constexpr std::string_view kSummaryCategory = "reflection";
constexpr std::string_view kSummaryKey = "last_dream_summary";
constexpr double kSummaryConfidence = 1.0;
constexpr std::string_view kSummarySource = "self_reflection";
constexpr std::string_view kContradictionSignal = "contradiction";

// Text written by the model goes through here before it is stored, with kMaxStoredCharacters
// passed as the limit.
std::string guardedReflectionText(std::string_view text) { return guardedModelText(text, MemoryReflection::kMaxStoredCharacters); }

// Reads a list of ids all or nothing: a missing key, a non-array or one element that is not an
// integer gives no list. An empty array is valid and gives an empty vector.
std::optional<std::vector<std::int64_t>> requiredIds(const json::Value& object, std::string_view key)
{
    const auto* value = json::find(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const auto& id : *value) {
        // JSON integers may arrive as unsigned 64-bit values. One above INT64_MAX, such as
        // 9223372036854775808, would turn into a different, negative id in the cast below, so it
        // is refused first.
        if (!id.is_number_integer() || (id.is_number_unsigned() && id.get<std::uint64_t>() > INT64_MAX))
            return std::nullopt;
        ids.push_back(id.get<std::int64_t>());
    }
    return ids;
}

// Every element of the required list `key` read by `read`; nothing when the
// list or any element is missing or malformed.
template <typename Element, typename Read>
bool readList(const json::Value& object, std::string_view key, std::vector<Element>& into, Read read)
{
    const auto* list = json::find(object, key);
    if (!list || !list->is_array())
        return false;
    for (const auto& item : *list) {
        if (!item.is_object())
            return false;
        // `read` returns an optional, empty when a field is missing or has the wrong type.
        // Elements read before a bad one stay in `into`, so a caller must discard the list when
        // this returns false, as fromJson does.
        auto element = read(item);
        if (!element)
            return false;
        into.push_back(std::move(*element));
    }
    return true;
}

std::optional<ReflectionResult> decodeAnswer(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed)
        return std::nullopt;
    return ReflectionResult::fromJson(*parsed);
}

// Formats ids for logs and signals: 3 and 7 become "[3, 7]", and no ids become "[]".
std::string bracketedIdList(const std::vector<std::int64_t>& ids)
{
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

} // namespace

std::optional<ReflectionResult> ReflectionResult::fromJson(const json::Value& value)
{
    if (!value.is_object())
        return std::nullopt;
    ReflectionResult result;
    // The && chain stops at the first list that fails, leaving the later ones unread. That does no
    // harm, because the partly filled result is returned only when the whole chain and the summary
    // succeed. Empty lists count as success.
    bool complete = readList(value, "contradictions", result.contradictions, [](const json::Value& item) -> std::optional<Contradiction> {
        auto ids = requiredIds(item, "fact_ids");
        auto issue = json::string(item, "issue");
        if (!ids || !issue)
            return std::nullopt;
        return Contradiction { std::move(*ids), std::move(*issue) };
    }) && readList(value, "duplicates", result.duplicates, [](const json::Value& item) -> std::optional<Duplicate> {
        auto ids = requiredIds(item, "fact_ids");
        auto mergeTo = json::string(item, "merge_to");
        if (!ids || !mergeTo)
            return std::nullopt;
        return Duplicate { std::move(*ids), std::move(*mergeTo) };
    }) && readList(value, "stale", result.stale, [](const json::Value& item) -> std::optional<Stale> {
        auto id = json::integer(item, "fact_id");
        auto reason = json::string(item, "reason");
        if (!id || !reason)
            return std::nullopt;
        return Stale { *id, std::move(*reason) };
    }) && readList(value, "open_loops", result.openLoops, [](const json::Value& item) -> std::optional<OpenLoop> {
        auto description = json::string(item, "description");
        if (!description)
            return std::nullopt;
        return OpenLoop { std::move(*description) };
    });
    auto summary = json::string(value, "summary");
    if (!complete || !summary)
        return std::nullopt;
    result.summary = std::move(*summary);
    return result;
}

std::optional<ReflectionResult> parseReflectionAnswer(std::string_view text)
{
    // The reply is tried with code fences removed first, then exactly as received, so a reply that
    // decodes only in its untouched form is still accepted.
    if (auto cleaned = decodeAnswer(withoutCodeFences(text)))
        return cleaned;
    return decodeAnswer(text);
}

// The log is built from m_services.log, not from the parameter, which has already been moved from.
// This relies on m_services being declared before m_log. Only the dream date is restored from the
// settings; the reviewed count starts at 0 again, and an unreadable date counts as no date.
MemoryReflection::MemoryReflection(Services services)
    : m_services(std::move(services))
    , m_log(m_services.log)
{
    if (auto stored = m_services.settings.stringForKey(kLastDreamDateKey)) {
        if (auto date = time::parseIso8601(*stored))
            m_lastDreamDate = *date;
    }
}

bool MemoryReflection::storeIsUsable() const { return m_services.engine && m_services.engine->isReady(); }

// Runs decay, then flagging, then eviction, and reports only the steps with a count above zero.
// With 3 decayed, 0 flagged and 2 evicted the summary is "Decayed 3 stale facts; Evicted 2
// archived facts".
std::string MemoryReflection::tideSweep()
{
    std::vector<std::string> actions;
    auto* engine = m_services.engine;
    std::int64_t decayed = 0;
    std::int64_t evicted = 0;
    if (storeIsUsable())
        engine->withStores([&](ZuZStores* stores) {
            // The engine may hand the callback a null pointer; the count then stays 0 and the step
            // is left out of the summary.
            if (stores)
                decayed = stores->facts.decayStaleFactsNow();
        });
    if (decayed > 0)
        actions.push_back(fmt::format("Decayed {} stale facts", decayed));
    auto flagged = engine ? engine->flagLowConfidenceFacts(kLowConfidenceThreshold) : 0;
    if (flagged > 0)
        actions.push_back(fmt::format("Flagged {} low-confidence facts for review", flagged));
    if (storeIsUsable())
        engine->withStores([&](ZuZStores* stores) {
            if (stores)
                evicted = stores->facts.evictArchivedFacts();
        });
    if (evicted > 0)
        actions.push_back(fmt::format("Evicted {} archived facts", evicted));
    auto summary = actions.empty() ? std::string("No actions needed") : fmt::format("{}", fmt::join(actions, "; "));
    {
        std::lock_guard lock(m_mutex);
        m_lastTideSummary = summary;
    }
    m_log.debug(kLogSubsystem, "Tide sweep: " + summary);
    return summary;
}

std::string MemoryReflection::reviewPrompt(const std::vector<ZuZReflectionFact>& facts)
{
    std::vector<std::string> lines;
    // The id leads the line because the model must quote it back in its answer. A fact 7 in
    // category "work" with key "role", value "engineer" and confidence 0.9 reads "[7] [work] role:
    // engineer (confidence: 0.90)".
    for (const auto& fact : facts)
        lines.push_back(fmt::format("[{}] [{}] {}: {} (confidence: {:.2f})", fact.id, fact.category, fact.key, fact.value, fact.confidence));
    return fmt::format("{}{}{}", kPromptHead, fmt::join(lines, "\n"), kPromptTail);
}

void MemoryReflection::dreamReflection()
{
    m_log.debug(kLogSubsystem, "Dream reflection starting...");
    auto* engine = m_services.engine;
    // Initialization is only attempted here; storeIsUsable asks again afterwards, so an engine
    // that is still not ready leads to the same path as an empty store.
    if (engine && !engine->isReady())
        engine->initialize();
    auto facts = storeIsUsable() ? engine->allFactsForReflection(kReviewedFacts) : std::vector<ZuZReflectionFact> {};
    if (facts.empty()) {
        m_log.debug(kLogSubsystem, "Dream reflection: no facts to review");
        // An empty review still counts as a run: the date is renewed and the count is set to 0.
        finishDream(0);
        return;
    }
    const auto reviewed = static_cast<std::int64_t>(facts.size());
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the model is asked, so the count also holds when no usable answer comes.
        // The later finishDream(std::nullopt) calls leave it as it is.
        m_lastDreamFactsReviewed = reviewed;
    }
    auto answer = callOllamaReflection(reviewPrompt(facts));
    if (!answer) {
        // An absent server is logged quietly at debug level; a failure while the server is not
        // reported away is a warning.
        const auto level = m_services.query.serverAway() ? ArmyLogLevel::debug : ArmyLogLevel::warn;
        m_log.write(level, kLogSubsystem, fmt::format("Dream reflection: the model {} gave no usable answer", kModel));
        finishDream(std::nullopt);
        return;
    }
    applyReflectionResult(*answer, facts);
    finishDream(std::nullopt);
    m_log.debug(kLogSubsystem, fmt::format("Dream reflection complete — {} facts reviewed", reviewed));
}

// Stamps the end of a pass. Passing no count keeps the one already recorded.
void MemoryReflection::finishDream(std::optional<std::int64_t> factsReviewed)
{
    // Kept to the precision it is stored with, so a restart reads the same date.
    time::TimePoint now = std::chrono::floor<std::chrono::milliseconds>(m_services.now());
    {
        std::lock_guard lock(m_mutex);
        m_lastDreamDate = now;
        if (factsReviewed)
            m_lastDreamFactsReviewed = *factsReviewed;
    }
    // Written after the lock is released. If saving fails, the new date still holds in memory for
    // this run, and only a warning is logged.
    if (auto saved = m_services.settings.setString(kLastDreamDateKey, time::iso8601(now, time::Precision::milliseconds)); !saved)
        m_log.warn(kLogSubsystem, "Could not keep the date of the dream reflection: " + saved.error().message);
}

// Gives nothing both when no reply came and when the reply could not be decoded, so the caller
// treats the two alike.
std::optional<ReflectionResult> MemoryReflection::callOllamaReflection(const std::string& prompt) const
{
    GenerateRequest request {
        .model = std::string(kModel),
        .prompt = prompt,
        .format = "json",
        .options = { { "temperature", kTemperature }, { "num_predict", kMaxPredictedTokens } },
        .limits = { kMaxReplyBytes, kIdleTimeout, kAbsoluteTimeout },
    };
    auto text = m_services.query.generate(request, ModelCaller { std::string(kLogSubsystem) }, BridgeFallback::allowed);
    if (!text)
        return std::nullopt;
    return parseReflectionAnswer(*text);
}

void MemoryReflection::applyReflectionResult(const ReflectionResult& result, const std::vector<ZuZReflectionFact>& reviewed) const
{
    std::set<std::int64_t> shown;
    for (const auto& fact : reviewed)
        shown.insert(fact.id);
    // The ids come from the model: only the facts it was shown may change.
    auto allShown = [&](const std::vector<std::int64_t>& ids) { return std::ranges::all_of(ids, [&](auto id) { return shown.contains(id); }); };
    // Decided once for the whole pass; when it is null, the writes below are skipped.
    auto* engine = storeIsUsable() ? m_services.engine : nullptr;

    for (const auto& stale : result.stale) {
        if (!shown.contains(stale.factId)) {
            m_log.debug(kLogSubsystem, fmt::format("Ignoring stale fact {}: it was not among the reviewed facts", stale.factId));
            continue;
        }
        auto reason = guardedReflectionText(stale.reason);
        // Two layers: the outer optional stays empty when the adjustment was never attempted, and
        // the inner value tells whether the attempt succeeded. Only an attempted and failed one is
        // logged as an error, and the loop then goes on with the next fact.
        std::optional<zuz::Written> marked;
        if (engine)
            engine->withStores([&](ZuZStores* stores) {
                if (stores)
                    marked = stores->facts.adjustConfidence(stale.factId, kStaleConfidenceDelta, "reflection: " + reason);
            });
        if (marked && !*marked) {
            m_log.error(kLogSubsystem, fmt::format("Fact {} was not marked as stale: {}", stale.factId, marked->error().message));
            continue;
        }
        m_log.debug(kLogSubsystem, fmt::format("Marked fact {} as stale: {}", stale.factId, reason));
    }
    // A refused write is logged and does not stop the writes that follow.
    const auto refused = [this](std::string_view what, const zuz::Written& written) {
        if (!written)
            m_log.error(kLogSubsystem, fmt::format("The reflection's {} was not stored: {}", what, written.error().message));
    };
    if (!result.summary.empty() && engine)
        refused("summary", engine->writeFact(std::string(kSummaryCategory), std::string(kSummaryKey), guardedReflectionText(result.summary), kSummaryConfidence,
            std::string(kSummarySource)));
    // Open loops name no fact ids, so there is nothing to check against the shown facts; only
    // their text is guarded.
    for (const auto& loop : result.openLoops) {
        if (engine)
            refused("open loop", engine->upsertOpenLoop(guardedReflectionText(loop.description), kOpenLoopPriority));
    }
    for (const auto& contradiction : result.contradictions) {
        if (!allShown(contradiction.factIds)) {
            m_log.debug(kLogSubsystem, fmt::format("Ignoring contradiction of facts {}: not all were among the reviewed facts", bracketedIdList(contradiction.factIds)));
            continue;
        }
        // A contradiction is recorded as a signal and leaves the confidence of the facts involved
        // unchanged here.
        if (engine)
            refused("contradiction", engine->logSignal(std::string(kContradictionSignal),
                fmt::format("Facts {}: {}", bracketedIdList(contradiction.factIds), guardedReflectionText(contradiction.issue))));
    }
    for (const auto& duplicate : result.duplicates) {
        if (!allShown(duplicate.factIds))
            m_log.debug(kLogSubsystem, fmt::format("Ignoring duplicates {}: not all were among the reviewed facts", bracketedIdList(duplicate.factIds)));
    }
}

std::optional<time::TimePoint> MemoryReflection::lastDreamDate() const
{
    std::lock_guard lock(m_mutex);
    return m_lastDreamDate;
}

std::int64_t MemoryReflection::lastDreamFactsReviewed() const
{
    std::lock_guard lock(m_mutex);
    return m_lastDreamFactsReviewed;
}

std::string MemoryReflection::lastTideSummary() const
{
    // The returned copy is made before the lock is released, so a sweep on another thread cannot
    // replace the string while it is being read.
    std::lock_guard lock(m_mutex);
    return m_lastTideSummary;
}

} // namespace kiv::memory
