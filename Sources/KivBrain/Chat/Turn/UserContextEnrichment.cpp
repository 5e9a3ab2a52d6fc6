/*
 * Builds the text about the user that goes in front of a persona's prompt, and the manifest of
 * what memory supplied for it. `buildUserContext` hands short small talk straight back, then
 * gathers its sections in a fixed order: names, digest, profile, shifts, stats, portrait, recalled
 * memories and conversation. The tier and the model's name choose the headers, the caps and the
 * sections a small model goes without. Both searches run under a time limit, so a slow memory
 * costs the turn its recalled lines and not its answer. `LateRecalls` keeps threads that are still
 * to be joined, and must be emptied before the index and the stream they search go away.
 */
#include "KivBrain/Chat/Turn/UserContextEnrichment.h"

#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Prompt/VerbatimRecallQuery.h"
#include "KivBrain/WireFormats/ZuZContextBuilder.h"
#include "KivBase/KIVLog.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Vector/UserDigest.h"
#include "KivMemory/Weaving/MemoryBlockSanitizer.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::brain::chat {

namespace {

constexpr std::array<std::string_view, 14> rememberingPhrases { "remember when", "remember that", "you remember", "we talked about",
    "last time", "you said", "you told me", "we discussed", "did i tell you", "did i say", "what did i say", "what did i tell",
    "have i told you", "have i mentioned" };
// Compared as substrings of lowercased text, so an entry with a capital letter would never match.
// The trailing space in entries such as `what is my ` demands that something follow it, since the
// text is trimmed beforehand.
constexpr std::array<std::string_view, 52> personalPhrases { "my favorite", "my favourite", "my name", "my middle name", "my first name",
    "my last name", "my birthday", "my age", "my address", "my home", "my partner", "my wife", "my husband", "my kid", "my kids",
    "my daughter", "my son", "my mom", "my dad", "my project", "my projects", "my company", "my work", "my goal", "my goals", "my plan",
    "my plans", "my style", "my taste", "my preference", "what's my ", "whats my ", "what is my ", "who's my ", "whos my ", "who is my ",
    "when's my ", "whens my ", "when is my ", "where's my ", "wheres my ", "where is my ", "how's my ", "hows my ", "how is my ",
    "tell me about my ", "tell me my ", "about me", "about myself", "do you know me", "do you know who i am", "who am i" };
constexpr std::array<std::string_view, 18> statsPhrases { "show me my week", "my week in", "what have i been thinking about",
    "what have i been working on", "what have i talked about", "summarize my week", "summarize my activity", "my stats", "memory stats",
    "my activity", "my patterns", "what's my pattern", "my recent topics", "topics i've", "how have i been", "where has my time gone",
    "what's been on my mind", "what have i been up to" };
constexpr std::array<std::string_view, 20> introspectionPhrases { "what do you know about me", "what do you understand about me",
    "tell me about myself", "tell me about me", "your understanding of me", "your sense of me", "what have you noticed about me",
    "what have you noticed", "describe me", "who am i to you", "who do you think i am", "what's your read on me", "your read on me",
    "your impression of me", "what kind of person am i", "synthesize what you know", "summarize me", "my profile", "reflect on me",
    "your reflection on me" };
constexpr std::array<std::string_view, 6> identityCategories { "fact", "reflection", "personal", "person", "preference", "instruction" };

// Inclusive: a message of 29 characters still counts as short, one of 30 does not.
constexpr std::size_t shortMessageCharacters = 29;
constexpr std::size_t minimumQueryCharacters = 6;
constexpr std::size_t snippetCharacters = 220;
constexpr std::size_t snippetKeptCharacters = 217;
constexpr std::size_t shiftValueCharacters = 120;
constexpr std::size_t shiftDateCharacters = 10;
constexpr double identityImportanceFloor = 0.6;
// Higher than `recallMinScore`: a search may return hits from 0.3 up, but they reach the prompt
// only if the best of them scores at least 0.55.
constexpr double relevanceGate = 0.55;
constexpr double recallMinScore = 0.3;
constexpr std::int64_t memoryRecallTopK = 4;
constexpr std::size_t streamRecallTopK = 3;
constexpr int streamRecencyWindowDays = 7;
// In hours: 168 is seven days, the same span as the stream's window above.
constexpr std::int64_t shiftHours = 168;
constexpr std::int64_t shiftLimit = 6;
constexpr std::size_t maxUncertainties = 3;

// The most lines each section of the prompt may hold.
struct Caps {
    std::size_t identity;
    std::size_t memories;
    std::size_t conversation;
};
// The searches ask for 4 memories and 3 events, so the full caps of 8 and 5 leave room for them
// all; the small caps of 3 and 2 are the ones that cut.
constexpr Caps fullCaps { 8, 8, 5 };
constexpr Caps smallCaps { 3, 3, 2 };

template <std::size_t N>
bool isPhraseQuery(std::string_view text, const std::array<std::string_view, N>& phrases)
{
    auto lower = text::lowercased(text);
    return text::characterCount(lower) >= minimumQueryCharacters && text::containsAny(lower, phrases);
}

// Puts a stored text on one line, so that it stays a single bullet. The profile and the recalled
// memories both go through here, which lets them be compared for duplicates later.
std::string normalisedSnippet(std::string_view raw)
{
    std::string text(raw);
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = text::trimmedWhitespace(text);
    if (text::characterCount(text) <= snippetCharacters)
        return text;
    // A text of 221 characters comes out as 217 and the ellipsis, 218 in all; one of exactly 220
    // is left whole.
    return text::characterPrefix(text, snippetKeptCharacters) + "\u2026";
}

struct Headers {
    std::string_view opening;
    std::string_view profile;
    std::string_view memories;
    std::string_view conversation;
};
constexpr Headers cloudHeaders { "About the person you are talking to:",
    "Persistent profile (always-loaded — your stable understanding of this person):",
    "Things relevant to the current message (treat as context, not facts to recite):",
    "Recent things you've discussed that may relate (episodic recall, not authoritative):" };
constexpr Headers localHeaders {
    "Background facts about the user. Use only if relevant to their message. Do NOT list them. Do NOT invent connections.", "Profile:",
    "Maybe relevant (do not recite):", "Recent chat (not authoritative):" };

constexpr std::string_view shiftsHeader = "Recent shifts in what the user has stated. If a relevant one connects to this turn, raise it gently — "
                                          "\"you mentioned X earlier; this feels different.\" Don't list them; only surface when relevant:";
constexpr std::string_view statsHeader = "Quantitative self-knowledge for the user (computed from their actual memory corpus, last 7 days):";
constexpr std::string_view statsClosing = "When the user asks about their week / patterns / activity, weave these stats into your response "
                                          "naturally. Don't recite them as a list — call out the most striking shift or the dominant topic "
                                          "in your own voice.";
constexpr std::string_view portraitHeader = "Memory's reflection on the user (from continuous synthesis over your typed stores):";
constexpr std::string_view uncertaintyHeader = "What memory is uncertain about — flag in your response if relevant:";
constexpr std::string_view portraitClosing = "When the user asks about themselves, weave the reflection into your response — don't read it "
                                             "back like a database lookup. You may add or refine — the synthesis is your honest current "
                                             "understanding, not a script.";

// Every line read from memory, the stream or the fact engine passes the
// memory text guard and sits inside the data fence, under a header of ours:
// a stored text can then neither pass as an instruction nor close the fence.
std::string guardedData(const std::vector<std::string>& items)
{
    std::vector<std::string> guarded;
    guarded.reserve(items.size());
    for (const auto& item : items)
        guarded.push_back(memory::sanitizeMemoryBlock(item));
    return memory::fencedAsData(guarded);
}

std::vector<std::string> linesOf(std::string_view text) { return text::copies(text::split(text, '\n')); }

// Collects the prompt block piece by piece. An entry may itself span several lines, so `size`
// counts calls to `add`, not lines of text: a `block` adds three.
class Lines {
public:
    void add(std::string line) { m_lines.push_back(std::move(line)); }
    void block(std::string_view header, const std::vector<std::string>& items)
    {
        // The empty entry becomes a blank line before the header once the entries are joined.
        add({});
        add(std::string(header));
        add(guardedData(items));
    }
    std::size_t size() const { return m_lines.size(); }
    std::string joined() const { return fmt::format("{}", fmt::join(m_lines, "\n")); }

private:
    std::vector<std::string> m_lines;
};

void addDigest(Lines& lines, const UserContextSources& sources)
{
    // The switch is a callback asked anew on each turn; an unset one counts as off.
    if (!sources.digestEnabled || !sources.digestEnabled() || !sources.index)
        return;
    sources.index->ensureLoaded();
    auto digest = memory::UserDigest::build(sources.index->allEntries(), memory::AgentRole::vello,
        memory::DigestOptions { .factCount = 12, .maxTokens = 1000, .includeRecent = true, .minImportance = 0.4 }, time::Clock::now());
    auto kept = linesOf(digest);
    // Blank lines and top-level titles are dropped, while a `## ` heading stays, as its second
    // character is not a space. If nothing else is left, no empty fence is written.
    std::erase_if(kept, [](const std::string& line) { return line.empty() || line.starts_with("# "); });
    if (kept.empty())
        return;
    lines.add({});
    lines.add(guardedData(kept));
}

void addShifts(Lines& lines, const UserContextSources& sources)
{
    if (!sources.engine)
        return;
    std::vector<std::string> items;
    for (const auto& pair : sources.engine->recentContradictions(shiftHours, shiftLimit)) {
        // One line per changed fact, such as `- city: used to be "Oslo" → as of YYYY-MM-DD:
        // "Bergen"`. Ten characters of `closedAt` are just enough for a date in that form, and
        // long values are cut at 120.
        items.push_back("- " + pair.key + ": used to be \"" + text::characterPrefix(pair.previousValue, shiftValueCharacters) + "\" → as of "
            + text::characterPrefix(pair.closedAt, shiftDateCharacters) + ": \"" + text::characterPrefix(pair.currentValue, shiftValueCharacters)
            + "\"");
    }
    if (!items.empty())
        lines.block(shiftsHeader, items);
}

void addStats(Lines& lines, const UserContextSources& sources)
{
    auto stats = sources.weeklyStats ? sources.weeklyStats() : std::nullopt;
    if (!stats)
        return;
    lines.add({});
    lines.add(std::string(statsHeader));
    lines.add(guardedData(linesOf(*stats)));
    lines.add({});
    // The closing is an instruction to the model, so it stands outside the fence that marks the
    // stats as data.
    lines.add(std::string(statsClosing));
}

void addPortrait(Lines& lines, const UserContextSources& sources)
{
    auto portrait = sources.portrait ? sources.portrait() : std::nullopt;
    // The uncertainties depend on the synthesis: without one they are left out as well.
    if (!portrait || portrait->synthesis.empty())
        return;
    lines.add({});
    lines.add(std::string(portraitHeader));
    lines.add(guardedData(linesOf(portrait->synthesis)));
    if (!portrait->uncertainties.empty()) {
        std::vector<std::string> items;
        // Only the first three are told, in the order the portrait gives them.
        for (std::size_t i = 0; i < portrait->uncertainties.size() && i < maxUncertainties; ++i)
            items.push_back("- " + portrait->uncertainties[i]);
        lines.block(uncertaintyHeader, items);
    }
    lines.add({});
    lines.add(std::string(portraitClosing));
}

std::vector<memory::IndexSearchResult> recallMemories(const std::string& query, const UserContextSources& sources)
{
    if (!sources.index)
        return {};
    auto* index = sources.index;
    // The pointer and the query are captured by value because the search may still be running
    // after this function has returned; a reference to the caller's string could then dangle. The
    // index itself is not copied and must outlive the search.
    auto found = recallWithTimeout<std::optional<std::vector<memory::IndexSearchResult>>>(sources.recallLimit, std::nullopt,
        [index, query](std::stop_token) -> std::optional<std::vector<memory::IndexSearchResult>> {
            index->ensureLoaded();
            return index->search(query, memoryRecallTopK, recallMinScore, std::nullopt, memory::AgentRole::vello);
        },
        sources.lateRecalls.get());
    // The optional keeps "no answer in time" apart from "nothing found". Only the log tells them
    // apart: the caller gets an empty list either way.
    if (!found)
        base::KIVLog::warn(fmt::format("Memory recall gave no answer within {} ms; the turn goes on without recalled memories", sources.recallLimit.count()),
            "ChatStream");
    return found.value_or(std::vector<memory::IndexSearchResult> {});
}

std::vector<memory::StreamStore::StreamSearchHit> recallConversation(const std::string& query, const UserContextSources& sources)
{
    if (!sources.stream)
        return {};
    // Captured by value for the same reason as in `recallMemories`; here the stream is what must
    // outlive a late search.
    auto* stream = sources.stream;
    auto found = recallWithTimeout<std::optional<std::vector<memory::StreamStore::StreamSearchHit>>>(sources.recallLimit, std::nullopt,
        [stream, query](std::stop_token) -> std::optional<std::vector<memory::StreamStore::StreamSearchHit>> {
            return stream->searchSimilar(query, streamRecallTopK, recallMinScore, streamRecencyWindowDays);
        },
        sources.lateRecalls.get());
    if (!found)
        base::KIVLog::warn(fmt::format("Event recall gave no answer within {} ms; the turn goes on without recalled events", sources.recallLimit.count()),
            "ChatStream");
    return found.value_or(std::vector<memory::StreamStore::StreamSearchHit> {});
}

std::optional<std::string> promptWith(const std::optional<std::string>& persona, const Lines& lines)
{
    // Fewer than two entries means that only the opening line was added, and a header with nothing
    // under it is not worth sending.
    if (lines.size() < 2)
        return persona;
    auto block = lines.joined();
    if (block.empty())
        return persona;
    if (!persona || persona->empty())
        return block;
    // The user's block comes first and the persona's prompt last, with a blank line between them.
    return block + "\n\n" + *persona;
}

} // namespace

bool looksLikeRecallIntent(std::string_view raw)
{
    auto text = text::lowercased(text::trimmedWhitespace(raw));
    if (text.empty())
        return false;
    return text::containsAny(text, rememberingPhrases) || text::containsAny(text, personalPhrases) || isVerbatimRecallQuery(text);
}

bool isStatsQuery(std::string_view text)
{
    return isPhraseQuery(text, statsPhrases);
}

bool isIntrospectionQuery(std::string_view text)
{
    return isPhraseQuery(text, introspectionPhrases);
}

// Goes by the name alone: a model counts as small unless its name contains `70b` or `405b`. So
// `llama3:8b` is small, and so is a name without any size or an empty one.
bool isSmallLocalModel(std::string_view model)
{
    auto lower = text::lowercased(model);
    return lower.find("70b") == std::string::npos && lower.find("405b") == std::string::npos;
}

// Takes the list by value, as it filters, sorts and shortens it. With a limit of 3, a pinned entry
// of importance 0.2 and others of 0.5, 0.9 and 0.7 come out as the pinned one, 0.9 and 0.7.
std::vector<memory::IndexEntry> identityFactEntries(std::vector<memory::IndexEntry> loaded, std::size_t limit)
{
    // An entry has to pass both tests: a listed category, and a sensitivity this agent role may
    // read.
    std::erase_if(loaded, [](const memory::IndexEntry& entry) {
        bool identity = std::find(identityCategories.begin(), identityCategories.end(), entry.category) != identityCategories.end();
        return !identity || !memory::canRead(memory::AgentRole::vello, entry.sensitivity);
    });
    // Pinned entries first, then the more important, then the newer; complete ties keep the order
    // they were loaded in.
    std::stable_sort(loaded.begin(), loaded.end(), [](const memory::IndexEntry& x, const memory::IndexEntry& y) {
        if (x.pinned != y.pinned)
            return x.pinned;
        if (x.importance != y.importance)
            return x.importance > y.importance;
        return x.timestamp > y.timestamp;
    });
    // Pinned entries are exempt from the floor. Erasing keeps the sorted order, so the cut below
    // drops the lowest ranked.
    std::erase_if(loaded, [](const memory::IndexEntry& entry) { return !entry.pinned && !(entry.importance >= identityImportanceFloor); });
    if (loaded.size() > limit)
        loaded.resize(limit);
    return loaded;
}

UserContext buildUserContext(const UserContextRequest& request, const UserContextSources& sources)
{
    auto trimmed = text::trimmedWhitespace(request.userMessage);
    bool recallIntent = looksLikeRecallIntent(trimmed);
    // Short small talk such as `thanks!` gets the persona back without touching memory, while
    // `what is my name` goes on as a recall. An empty message is not short in this sense: it still
    // gets the profile, but no search.
    if (!trimmed.empty() && text::characterCount(trimmed) <= shortMessageCharacters && !recallIntent && !looksLikeCreationIntent(trimmed))
        return UserContext { request.persona, std::nullopt };

    const bool cloud = request.tier == RoutingTier::cloud;
    // A cloud model is never small, whatever its name. A large local model gets the local headers
    // with the full caps.
    const bool small = !cloud && isSmallLocalModel(request.model);
    const Headers& headers = cloud ? cloudHeaders : localHeaders;
    const Caps& caps = small ? smallCaps : fullCaps;

    Lines lines;
    lines.add(std::string(headers.opening));
    if (!sources.fullUserName.empty())
        lines.add("- Name: " + sources.fullUserName);
    // Left out when it would only repeat the full name.
    if (!sources.shortUserName.empty() && sources.shortUserName != sources.fullUserName)
        lines.add("- Short name / login: " + sources.shortUserName);
    addDigest(lines, sources);

    // The entries are kept for the manifest, and their shortened texts for finding duplicates
    // among the recalled memories.
    std::vector<memory::IndexEntry> identity;
    std::vector<std::string> identityTexts;
    if (sources.index) {
        sources.index->ensureLoaded();
        identity = identityFactEntries(sources.index->allEntries(), caps.identity);
    }
    for (const auto& entry : identity)
        identityTexts.push_back(normalisedSnippet(entry.text));
    if (!identityTexts.empty()) {
        std::vector<std::string> items;
        for (const auto& text : identityTexts)
            items.push_back("- " + text);
        lines.block(headers.profile, items);
    }
    // A small model goes without the shifts, and further down without the portrait, whatever the
    // user asks.
    if (!small)
        addShifts(lines, sources);
    if (isStatsQuery(trimmed))
        addStats(lines, sources);
    if (!small && isIntrospectionQuery(trimmed))
        addPortrait(lines, sources);

    std::vector<memory::IndexSearchResult> results;
    std::vector<memory::StreamStore::StreamSearchHit> hits;
    // The first message of a conversation is searched for only if it reads like a recall; from the
    // second user message on, any text that got this far is. The searches run one after the other,
    // so a turn can wait for up to twice the recall limit.
    if (!trimmed.empty() && (request.conversationTurns > 1 || recallIntent)) {
        results = recallMemories(trimmed, sources);
        hits = recallConversation(trimmed, sources);
    }
    bool rejected = false;
    if (!results.empty() || !hits.empty()) {
        // The first score is taken as the best, so this relies on both searches returning their
        // hits best first. The verdict covers both lists together: scores of 0.42 and 0.50 reject
        // everything, while 0.42 and 0.60 keep both, the weaker one included.
        double best = std::max(results.empty() ? 0.0 : results.front().score, hits.empty() ? 0.0 : hits.front().score);
        rejected = best < relevanceGate;
    }
    if (!rejected) {
        std::vector<std::string> memories;
        for (const auto& result : results) {
            auto text = normalisedSnippet(result.text);
            // A memory already shown in the profile is not repeated and uses up none of the cap.
            // The shortened texts are compared, so two long ones that differ only after their
            // 217th character count as the same.
            if (std::find(identityTexts.begin(), identityTexts.end(), text) == identityTexts.end() && memories.size() < caps.memories)
                memories.push_back("- " + text);
        }
        if (!memories.empty())
            lines.block(headers.memories, memories);
        std::vector<std::string> episodes;
        for (std::size_t i = 0; i < hits.size() && i < caps.conversation; ++i)
            episodes.push_back("- " + normalisedSnippet(hits[i].content));
        if (!episodes.empty())
            lines.block(headers.conversation, episodes);
    }

    UserContext context { promptWith(request.persona, lines), std::nullopt };
    // The manifest depends on what was found, not on what was shown: names, shifts or stats alone
    // do not produce one.
    if (results.empty() && hits.empty() && identity.empty())
        return context;
    std::vector<zuzcontextbuilder::StreamEventView> views;
    for (const auto& hit : hits)
        views.push_back({ hit.id, hit.timestamp, hit.channelKey, hit.agentID, hit.content });
    // The builder gets every result and hit, also those the caps or the gate kept out of the
    // prompt, with `rejected` telling it about the gate.
    context.manifest = toJson(zuzcontextbuilder::buildContext(results, identity, views, zuzwireversion::current, rejected));
    return context;
}

UserContextEnricher userContextEnricher(UserContextSources sources)
{
    // The callback owns its copy of the sources, but the index, the stream and the engine are
    // reached through pointers and must outlive it.
    return [sources = std::move(sources)](const UserContextRequest& request) { return buildUserContext(request, sources); };
}

void LateRecalls::adopt(std::jthread thread, std::shared_ptr<std::atomic<bool>> ended)
{
    std::lock_guard lock(m_mutex);
    // Erasing an entry destroys its thread and thereby joins it. Only those whose flag is set are
    // erased; dropping a running one would block here, with the mutex held, until its search
    // ended.
    std::erase_if(m_late, [](const Late& late) { return late.ended->load(); });
    m_late.push_back({ std::move(thread), std::move(ended) });
}

// Blocks until the threads taken over have ended. The searches in this code do not look at their
// stop token, so the stop request does not shorten them.
void LateRecalls::joinAll()
{
    std::vector<Late> late;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock and joined after it is released, so `adopt` and `running`
        // need not wait for a slow search. A thread adopted after the swap is left for the next
        // call.
        late.swap(m_late);
    }
    // Destroying a jthread asks it to stop and joins it.
    late.clear();
}

std::size_t LateRecalls::running() const
{
    std::lock_guard lock(m_mutex);
    // Counts by the flag, since ended threads stay in the list until the next `adopt` or `joinAll`
    // removes them.
    return static_cast<std::size_t>(std::count_if(m_late.begin(), m_late.end(), [](const Late& late) { return !late.ended->load(); }));
}

} // namespace kiv::brain::chat
