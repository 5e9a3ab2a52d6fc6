/*
 * Turns the tool calls of each agent's turns into counted chains and offers the frequent ones back
 * as prompt text. A turn gathers its trigger words and tool names in two maps keyed by agent;
 * endChain takes both out, merges them into the learned list, trims that list and saves it. The
 * queries work on copies of the learned chains, so sorting or cutting a result leaves the stored
 * order alone. Methods ending in Locked expect the caller to hold the mutex. File errors are
 * logged and not thrown, and learning goes on in memory.
 */
#include "KivAutonomy/Research/ToolChainLearner.h"

#include "KivAutonomy/Research/UndecodableFile.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivText/Text.h"
#include "KivText/Words.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

namespace kiv::autonomy::research {

namespace {

// Counted in characters, not bytes, so accented words are measured like plain ones.
constexpr std::size_t kMinWordCharacters = 4;
constexpr std::size_t kSharedWordsToMatch = 2;
constexpr std::size_t kTriggersShown = 3;

// Keeps the existing order and adds only new words at the end: deploy, site merged with site, prod
// gives deploy, site, prod.
void appendMissing(std::vector<std::string>& words, const std::vector<std::string>& more)
{
    for (const auto& word : more) {
        if (std::ranges::find(words, word) == words.end())
            words.push_back(word);
    }
}

// The most occurrences first; a stable sort keeps equal counts in learned order.
void sortMostFrequent(std::vector<ToolChain>& chains)
{
    std::ranges::stable_sort(chains, [](const ToolChain& a, const ToolChain& b) { return a.occurrences > b.occurrences; });
}

// The keys and date format must stay in step with decodedChain, which refuses a chain lacking one
// of these fields.
json::Value encodedChain(const ToolChain& chain)
{
    return { { "agentID", chain.agentID }, { "triggerKeywords", chain.triggerKeywords }, { "toolSequence", chain.toolSequence },
        { "timestamp", time::iso8601(chain.timestamp) }, { "occurrences", chain.occurrences }, { "lastSeen", time::iso8601(chain.lastSeen) } };
}

// The file's dates are whole seconds: a fraction marks a file this format did not write.
Expected<time::TimePoint> wholeSecondDate(const json::Value& object, std::string_view key)
{
    auto text = KIV_TRY(json::string(object, key));
    if (text.find('.') != std::string::npos)
        return fail(fmt::format("\"{}\" carries a fraction of a second: {}", key, text));
    return time::parseIso8601(text);
}

Expected<ToolChain> decodedChain(const json::Value& object)
{
    if (!object.is_object())
        return fail("a chain is not an object");
    ToolChain chain;
    chain.agentID = KIV_TRY(json::string(object, "agentID"));
    chain.triggerKeywords = KIV_TRY(json::strings(object, "triggerKeywords"));
    chain.toolSequence = KIV_TRY(json::strings(object, "toolSequence"));
    chain.timestamp = KIV_TRY(wholeSecondDate(object, "timestamp"));
    chain.occurrences = KIV_TRY(json::integer(object, "occurrences"));
    chain.lastSeen = KIV_TRY(wholeSecondDate(object, "lastSeen"));
    return chain;
}

// One bad chain fails the whole list. Keeping the good ones would let the next save overwrite the
// file and lose the rest; instead load moves the file aside.
Expected<std::vector<ToolChain>> decodedChains(const std::string& path)
{
    auto value = KIV_TRY(json::parse(KIV_TRY(base::readFile(path))));
    if (!value.is_array())
        return fail("the file does not hold a JSON array");
    std::vector<ToolChain> chains;
    for (const auto& object : value)
        chains.push_back(KIV_TRY(decodedChain(object)));
    return chains;
}

// Counts distinct words, so a trigger repeated in a loaded file cannot reach the match limit by
// itself.
std::size_t sharedWords(const std::vector<std::string>& triggers, const std::set<std::string>& words)
{
    std::set<std::string> shared;
    for (const auto& trigger : triggers) {
        if (words.contains(trigger))
            shared.insert(trigger);
    }
    return shared.size();
}

} // namespace

LearnerConfiguration::LearnerConfiguration(std::optional<std::string> file, int minLength, int threshold, int maxChains, int maxTriggers,
    std::function<void(LearnerLogLevel, std::string_view)> log)
    : storageFile(std::move(file))
    , minChainLength(std::max(minLength, 1))
    , replayThreshold(std::max(threshold, 1))
    , maxChainsPerAgent(std::max(maxChains, 1))
    , maxTriggerKeywords(std::max(maxTriggers, 1))
    , logger(std::move(log))
{
}

ToolChainLearner::ToolChainLearner(LearnerConfiguration configuration, Now now)
    : m_configuration(std::move(configuration))
    , m_now(std::move(now))
{
    // Runs without the lock, since no other thread can hold the object before its constructor
    // returns.
    load();
}

// Keeps the order of first appearance, which decides the words beginChain keeps. "Please deploy
// the site, then deploy docs" gives please, deploy, site, then, docs: "the" is too short and the
// second "deploy" is a repeat.
std::vector<std::string> ToolChainLearner::messageWords(std::string_view message)
{
    std::vector<std::string> words;
    for (auto& word : text::letterMarkNumberRuns(text::lowercased(message))) {
        if (text::characterCount(word) >= kMinWordCharacters && std::ranges::find(words, word) == words.end())
            words.push_back(std::move(word));
    }
    return words;
}

void ToolChainLearner::load()
{
    // A missing file is the normal first start and is not logged.
    if (!m_configuration.storageFile || !base::fileExists(*m_configuration.storageFile))
        return;
    const std::string& path = *m_configuration.storageFile;
    auto chains = decodedChains(path);
    if (chains) {
        m_learnedChains = std::move(*chains);
        return;
    }
    log(LearnerLogLevel::error, "ToolChainLearner: failed to load: " + chains.error().message);
    // Must happen before a turn is learned: the next saveLocked writes to this path and would
    // replace the old contents.
    auto aside = setAsideUndecodable(path, m_now());
    log(LearnerLogLevel::error,
        "ToolChainLearner: " + (aside ? "set the unreadable file aside as " + *aside : "could not set the unreadable file aside: " + aside.error().message));
}

// Starting again without endChain drops the tools and words of the unfinished turn, so they cannot
// leak into the next one.
void ToolChainLearner::beginChain(const std::string& agentID, std::string_view userMessage)
{
    std::lock_guard lock(m_mutex);
    m_activeChains[agentID].clear();
    auto words = messageWords(userMessage);
    // Words beyond the limit are cut from the end, so the start of the message supplies the
    // triggers.
    if (words.size() > static_cast<std::size_t>(m_configuration.maxTriggerKeywords))
        words.resize(static_cast<std::size_t>(m_configuration.maxTriggerKeywords));
    m_activeTriggers[agentID] = std::move(words);
}

void ToolChainLearner::recordTool(const std::string& agentID, const std::string& toolName)
{
    std::lock_guard lock(m_mutex);
    // The map creates the entry when beginChain was not called, so such a turn is still recorded,
    // only without trigger words.
    m_activeChains[agentID].push_back(toolName);
    m_recentCalls.push_back({ toolName, m_now() });
    // One call is added per visit, so dropping one from the front is enough to hold the capacity.
    if (m_recentCalls.size() > kRecentCallCapacity)
        m_recentCalls.pop_front();
}

std::optional<ToolChain> ToolChainLearner::endChain(const std::string& agentID)
{
    std::lock_guard lock(m_mutex);
    // Both entries leave the maps before the length check, so a turn that is too short is
    // forgotten as well and a second endChain finds nothing.
    auto tools = m_activeChains.extract(agentID);
    auto triggers = m_activeTriggers.extract(agentID);
    if (tools.empty() || tools.mapped().size() < static_cast<std::size_t>(m_configuration.minChainLength))
        return std::nullopt;
    const std::vector<std::string>& sequence = tools.mapped();
    const std::vector<std::string> words = triggers.empty() ? std::vector<std::string> {} : triggers.mapped();
    const auto now = m_now();
    ToolChain chain;
    // Chains are the same only for the same agent and the same tools in the same order: search
    // then read is a different chain from read then search. Trigger words play no part in it.
    auto same = std::ranges::find_if(
        m_learnedChains, [&](const ToolChain& learned) { return learned.agentID == agentID && learned.toolSequence == sequence; });
    if (same != m_learnedChains.end()) {
        appendMissing(same->triggerKeywords, words);
        same->occurrences += 1;
        same->lastSeen = now;
        // A copy is needed because the eviction below may erase elements of the vector and leave
        // the iterator invalid.
        chain = *same;
    } else {
        chain = ToolChain { agentID, words, sequence, now, 1, now };
        m_learnedChains.push_back(chain);
    }
    // Runs after the merge and before the save, so the file holds the trimmed list.
    evictIfNeededLocked(agentID);
    saveLocked();
    log(LearnerLogLevel::debug,
        fmt::format("ToolChainLearner: recorded {} for {} (occurrence #{})", fmt::join(sequence, " → "), agentID, chain.occurrences));
    return chain;
}

// Removes at most one chain, the least seen of this agent; other agents' chains do not count
// towards the limit. On equal counts the strict comparison keeps the first found, so the one
// learned earliest goes. With a limit of two and counts 3, 1, 1, the second chain is removed. A
// newcomer goes itself when the others have all been seen more often, though endChain still
// returns its copy.
void ToolChainLearner::evictIfNeededLocked(const std::string& agentID)
{
    const ToolChain* weakest = nullptr;
    std::size_t count = 0;
    for (const auto& chain : m_learnedChains) {
        if (chain.agentID != agentID)
            continue;
        ++count;
        if (!weakest || chain.occurrences < weakest->occurrences)
            weakest = &chain;
    }
    if (count <= static_cast<std::size_t>(m_configuration.maxChainsPerAgent) || !weakest)
        return;
    const ToolChain victim = *weakest;
    auto found = std::ranges::find_if(m_learnedChains, [&](const ToolChain& chain) {
        return chain.agentID == victim.agentID && chain.toolSequence == victim.toolSequence && chain.timestamp == victim.timestamp;
    });
    // The search cannot come up empty, because the victim was copied from this same vector under
    // the same lock.
    m_learnedChains.erase(found);
}

std::vector<ToolChain> ToolChainLearner::replayableLocked(const std::string& agentID) const
{
    std::vector<ToolChain> chains;
    for (const auto& chain : m_learnedChains) {
        if (chain.agentID == agentID && chain.occurrences >= m_configuration.replayThreshold)
            chains.push_back(chain);
    }
    return chains;
}

std::optional<std::string> ToolChainLearner::matchWorkflow(const std::string& agentID, std::string_view userMessage) const
{
    // The message is split before the lock is taken, since that touches no shared state.
    const auto words = messageWords(userMessage);
    const std::set<std::string> wordSet(words.begin(), words.end());
    std::lock_guard lock(m_mutex);
    std::optional<ToolChain> best;
    for (auto& chain : replayableLocked(agentID)) {
        // Among matching chains the higher count wins, and a tie stays with the one learned first.
        // For triggers deploy, site, prod the message "deploy the site" shares two words and
        // matches, while "deploy docs" shares one and does not.
        if (sharedWords(chain.triggerKeywords, wordSet) >= kSharedWordsToMatch && (!best || chain.occurrences > best->occurrences))
            best = std::move(chain);
    }
    if (!best)
        return std::nullopt;
    return fmt::format("<workflow_match>\nI recognize this pattern — you've done this {} times before:\n{}\n"
                       "You can tell me to \"run the full sequence\" or I'll step through it as usual.\n</workflow_match>",
        best->occurrences, fmt::join(best->toolSequence, " → "));
}

std::string ToolChainLearner::knownWorkflows(const std::string& agentID, int limit) const
{
    std::lock_guard lock(m_mutex);
    auto chains = replayableLocked(agentID);
    sortMostFrequent(chains);
    // Cutting after the sort keeps the most frequent chains. A limit of zero or less still shows
    // one.
    chains.resize(std::min(chains.size(), static_cast<std::size_t>(std::max(limit, 1))));
    if (chains.empty())
        return {};
    std::string text = "<learned_workflows>\nYou have learned these recurring workflows from observation:\n";
    for (const auto& chain : chains) {
        // Bounded by the list's size so that the end iterator below never passes the last keyword.
        auto shown = std::min(kTriggersShown, chain.triggerKeywords.size());
        text += fmt::format("  • {} (seen {}x, triggered by: {})\n", fmt::join(chain.toolSequence, " → "), chain.occurrences,
            fmt::join(chain.triggerKeywords.begin(), chain.triggerKeywords.begin() + static_cast<std::ptrdiff_t>(shown), ", "));
    }
    text += "If the user's request matches one of these, offer to run the full sequence.\n</learned_workflows>";
    return text;
}

std::vector<ToolChain> ToolChainLearner::chains(const std::string& agentID) const
{
    std::lock_guard lock(m_mutex);
    std::vector<ToolChain> chains;
    for (const auto& chain : m_learnedChains) {
        if (chain.agentID == agentID)
            chains.push_back(chain);
    }
    sortMostFrequent(chains);
    return chains;
}

// Calls are filtered by time first and then cut from the front, so the latest remain: five
// matching calls with a limit of two leave the fourth and fifth. A limit of zero or less returns
// none.
std::vector<ToolCallEvent> ToolChainLearner::recentCalls(time::TimePoint since, int limit) const
{
    std::lock_guard lock(m_mutex);
    std::vector<ToolCallEvent> calls;
    for (const auto& call : m_recentCalls) {
        if (call.timestamp >= since)
            calls.push_back(call);
    }
    const auto kept = static_cast<std::size_t>(std::max(limit, 0));
    if (calls.size() > kept)
        calls.erase(calls.begin(), calls.end() - static_cast<std::ptrdiff_t>(kept));
    return calls;
}

// Called with the lock held. On a failure the chains stay in memory, and the next finished turn
// tries again with the full list.
void ToolChainLearner::saveLocked() const
{
    if (!m_configuration.storageFile)
        return;
    auto array = json::Value::array();
    for (const auto& chain : m_learnedChains)
        array.push_back(encodedChain(chain));
    auto bytes = json::checkedDump(array);
    if (!bytes) {
        log(LearnerLogLevel::error, "ToolChainLearner: failed to save: " + bytes.error().message);
        return;
    }
    if (auto written = base::writeFileAtomically(*m_configuration.storageFile, *bytes); !written)
        log(LearnerLogLevel::error, "ToolChainLearner: failed to save: " + written.error().message);
}

void ToolChainLearner::log(LearnerLogLevel level, std::string_view message) const
{
    if (m_configuration.logger)
        m_configuration.logger(level, message);
}

} // namespace kiv::autonomy::research
