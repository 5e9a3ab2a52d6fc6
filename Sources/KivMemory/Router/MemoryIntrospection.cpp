/*
 * Builds a reflective portrait of the user from stored memories, behaviour patterns and open
 * loops, and keeps the latest one in memory until it expires. synthesize drives the whole path: it
 * filters and ranks the index entries, renders them with the other two lists as one prompt, posts
 * that to an Ollama chat endpoint, splits the reply into paragraph and bullets, and adds topic
 * shares and counts. The mutex guards only the cached portrait and is not held during the model
 * call, so callers that miss the cache together each ask the model and the last to finish fills
 * the cache. A failed call yields the fallback text instead of an error.
 */
#include "KivMemory/Router/MemoryIntrospection.h"

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>

namespace kiv::memory {

namespace {

constexpr std::array<std::string_view, 6> kHighSignalCategories { "fact", "reflection", "personal", "person", "preference", "instruction" };
constexpr double kTemperature = 0.4;
constexpr int kContextTokens = 8192;

// parseResponse depends on this wording: it cuts the answer at the "UNCERTAINTIES:" marker and
// collects the "- " lines after it. Change the marker or the bullet form in both places. The
// lengths and counts asked for here are not enforced on the reply.
constexpr std::string_view kPortraitInstruction
    = "You are the user's memory. You have been observing them through their conversations and have synthesized this understanding over "
      "time.\n"
      "Speak in the first person, from your own perspective as their memory (\"I see you as…\", \"I notice…\", \"I'm uncertain "
      "about…\"). Never speak about them in the third person (never \"the user is…\", \"you are observed to…\", \"the individual…\").\n"
      "Write as a single thoughtful reflective paragraph (3–5 sentences) that captures what's distinctive about this person — their work, "
      "their patterns, their preferences, their open commitments. Be specific. Cite concrete details from the source material. End with one "
      "explicit thing you're uncertain about — a gap in your understanding worth flagging.\n\n"
      "After the paragraph, on a new line beginning with \"UNCERTAINTIES:\", add 1–3 short bullet points (each at most 80 characters) "
      "about specific things you do not yet know, each written as \"- \" followed by the point.\n"
      "Output the paragraph and the bullets ONLY — no headers, no preamble, no markdown.";

// The match is exact and case-sensitive, so an entry filed under "Fact" would not count.
bool isHighSignal(const std::string& category)
{
    return std::ranges::find(kHighSignalCategories, category) != kHighSignalCategories.end();
}

// Puts a memory on one line so that it stays one row of the prompt's list. Trimming comes first,
// so newlines at the edges vanish instead of turning into spaces. A text of 220 characters stays
// whole; one of 221 becomes its first 220 and an ellipsis.
std::string listedText(const std::string& text)
{
    std::string flat = text::trimmedWhitespace(text);
    std::ranges::replace(flat, '\n', ' ');
    if (text::characterCount(flat) <= MemoryIntrospection::kListedTextCharacters)
        return flat;
    return text::characterPrefix(flat, MemoryIntrospection::kListedTextCharacters) + "…";
}

// For "  fix the bug" the word starts at 2, the next space is at 5, and substr(2, 3) gives "fix".
// With no later space the count is a huge number, which substr clamps to the end of the text. An
// empty or all-space topic comes back unchanged.
std::string firstWord(const std::string& topic)
{
    std::size_t at = topic.find_first_not_of(' ');
    if (at == std::string::npos)
        return topic;
    return topic.substr(at, topic.find(' ', at) - at);
}

} // namespace

json::Value MemoryIntrospection::Result::toJson() const
{
    return { { "synthesis", synthesis }, { "uncertainties", uncertainties }, { "topTopics", topTopics }, { "factsConsidered", factsConsidered },
        { "patternsConsidered", patternsConsidered }, { "openLoopsConsidered", openLoopsConsidered }, { "elapsedSeconds", elapsedSeconds },
        { "model", model }, { "synthesizedAt", synthesizedAt } };
}

// Reads back the object that toJson writes, so a renamed key must change in both. List entries and
// shares are checked one by one, and a single entry of the wrong type rejects the whole result.
Expected<MemoryIntrospection::Result> MemoryIntrospection::Result::fromJson(const json::Value& value)
{
    Result result;
    result.synthesis = KIV_TRY(json::string(value, "synthesis"));
    for (const auto& item : *KIV_TRY(json::array(value, "uncertainties"))) {
        if (!item.is_string())
            return fail("uncertainties: every entry must be a string");
        result.uncertainties.push_back(item.get<std::string>());
    }
    for (const auto& [key, share] : KIV_TRY(json::object(value, "topTopics"))->items()) {
        if (!share.is_number())
            return fail("topTopics: every share must be a number");
        result.topTopics[key] = share.get<double>();
    }
    result.factsConsidered = KIV_TRY(json::integer(value, "factsConsidered"));
    result.patternsConsidered = KIV_TRY(json::integer(value, "patternsConsidered"));
    result.openLoopsConsidered = KIV_TRY(json::integer(value, "openLoopsConsidered"));
    result.elapsedSeconds = KIV_TRY(json::number(value, "elapsedSeconds"));
    result.model = KIV_TRY(json::string(value, "model"));
    result.synthesizedAt = KIV_TRY(json::string(value, "synthesizedAt"));
    return result;
}

// Neither the index nor the facts store is owned here; both must outlive this object.
MemoryIntrospection::MemoryIntrospection(MemoryIndex& index, RoDIzuduzUverur* facts, std::function<time::TimePoint()> now)
    : m_index(index)
    , m_facts(facts)
    , m_now(std::move(now))
{
}

// Used for the cache expiry and the synthesizedAt stamp, so a supplied clock controls both. The
// elapsed time does not go through it.
time::TimePoint MemoryIntrospection::now() const
{
    return m_now ? m_now() : time::Clock::now();
}

void MemoryIntrospection::invalidate()
{
    std::lock_guard lock(m_mutex);
    m_cached.reset();
}

MemoryIntrospection::Result MemoryIntrospection::synthesize(const Options& options, bool forceFresh)
{
    // The cache holds one portrait and is not keyed by the options. A caller that wants another
    // model or other limits to take effect at once has to pass forceFresh, which skips this lookup
    // but still replaces the cached portrait at the end.
    if (!forceFresh) {
        std::lock_guard lock(m_mutex);
        // The comparison is strict: a portrait whose expiry equals the present moment is already
        // stale.
        if (m_cached && m_cached->second > now())
            return m_cached->first;
    }
    // A steady clock keeps the measured duration right when the system time is changed meanwhile.
    // The span covers loading the index as well as the model call.
    const auto startedAt = std::chrono::steady_clock::now();
    m_index.ensureLoaded();
    auto entries = highSignalEntries(m_index.allEntries(), options.maxFacts);
    auto patterns = m_facts ? m_facts->getPatterns() : std::vector<json::Value>();
    auto openLoops = m_facts ? m_facts->getOpenLoops() : std::vector<json::Value>();
    auto [synthesis, uncertainties] = callLLM(buildPrompt(entries, patterns, openLoops, options), options);

    Result result;
    result.synthesis = std::move(synthesis);
    result.uncertainties = std::move(uncertainties);
    result.topTopics = computeTopTopics(entries, openLoops);
    // The entries were already cut to maxFacts, so this is the number offered to the prompt. The
    // two counts below are full list sizes: with 25 patterns and maxPatterns at 10,
    // patternsConsidered is 25.
    result.factsConsidered = static_cast<std::int64_t>(entries.size());
    result.patternsConsidered = static_cast<std::int64_t>(patterns.size());
    result.openLoopsConsidered = static_cast<std::int64_t>(openLoops.size());
    result.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    result.model = options.model;
    const auto finishedAt = now();
    result.synthesizedAt = time::iso8601(finishedAt);

    // The lifetime runs from the end of the synthesis, so a slow model call does not use it up.
    // cacheTTL is a fractional number of seconds, hence the cast to the clock's own unit.
    std::lock_guard lock(m_mutex);
    auto ttl = std::chrono::duration_cast<time::Clock::duration>(std::chrono::duration<double>(options.cacheTTL));
    m_cached = std::make_pair(result, finishedAt + ttl);
    return result;
}

// Takes the list by value, so it can filter, sort and shorten it in place without touching the
// caller's.
std::vector<IndexEntry> MemoryIntrospection::highSignalEntries(std::vector<IndexEntry> entries, std::int64_t limit)
{
    // Restricted entries go before the limit is applied: their text never reaches the prompt, and
    // they take no place from an entry that may be shown.
    std::erase_if(entries, [](const IndexEntry& entry) { return !isHighSignal(entry.category) || entry.sensitivity == MemorySensitivity::restricted; });
    // Pinned entries lead whatever their importance, so a pinned 0.3 comes before an unpinned 0.9.
    // Importance decides next, then the newer timestamp, and full ties keep the index's order.
    std::ranges::stable_sort(entries, [](const IndexEntry& a, const IndexEntry& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.importance != b.importance)
            return a.importance > b.importance;
        return a.timestamp > b.timestamp;
    });
    // A negative limit leaves the list whole, while 0 empties it.
    if (limit >= 0 && entries.size() > static_cast<std::size_t>(limit))
        entries.resize(static_cast<std::size_t>(limit));
    return entries;
}

// Each list that has items becomes a heading, its rows and a blank line; an empty list leaves no
// heading behind. The number in a heading is the size of the list passed in, while the rows stop
// at the matching maximum in the options.
std::string MemoryIntrospection::buildPrompt(const std::vector<IndexEntry>& entries, const std::vector<json::Value>& patterns,
    const std::vector<json::Value>& openLoops, const Options& options)
{
    std::vector<std::string> lines {
        "These are observations and seed facts about the person you have synthesized over time. Read them and form a portrait.", ""
    };
    if (!entries.empty()) {
        lines.push_back("Observations (" + std::to_string(entries.size()) + ", highest-importance first):");
        for (std::size_t i = 0; i < entries.size() && static_cast<std::int64_t>(i) < options.maxFacts; ++i) {
            const auto& entry = entries[i];
            lines.push_back(std::string("  - ") + (entry.pinned ? "★ " : "") + "[" + entry.category + "] " + listedText(entry.text));
        }
        lines.emplace_back();
    }
    if (!patterns.empty()) {
        lines.push_back("Patterns (" + std::to_string(patterns.size()) + "):");
        for (std::size_t i = 0; i < patterns.size() && static_cast<std::int64_t>(i) < options.maxPatterns; ++i) {
            // A pattern lacking either string is passed over but still uses up its index. If two
            // of the first ten are incomplete and maxPatterns is 10, eight rows are listed.
            const std::string* type = json::findString(patterns[i], "pattern_type");
            const std::string* description = json::findString(patterns[i], "description");
            if (type && description)
                lines.push_back("  - [" + *type + "] " + *description);
        }
        lines.emplace_back();
    }
    if (!openLoops.empty()) {
        lines.push_back("Active commitments / open threads (" + std::to_string(openLoops.size()) + "):");
        for (std::size_t i = 0; i < openLoops.size() && static_cast<std::int64_t>(i) < options.maxOpenLoops; ++i) {
            if (const std::string* topic = json::findString(openLoops[i], "topic"))
                lines.push_back("  - " + *topic);
        }
        lines.emplace_back();
    }
    // Tells the model outright that there is no material. The model is still called in that case.
    if (entries.empty() && patterns.empty() && openLoops.empty())
        lines.emplace_back(kEmptyCorpusLine);
    std::string prompt;
    // Newlines go between lines only, but a closing blank entry still leaves one at the end: "a"
    // and "" join to "a\n".
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            prompt += '\n';
        prompt += lines[i];
    }
    return prompt;
}

// A bad scheme, a failed request, a reply that is not a JSON object and a missing message content
// all end in the same fallback, so the caller cannot tell them apart.
std::pair<std::string, std::vector<std::string>> MemoryIntrospection::callLLM(const std::string& prompt, const Options& options) const
{
    const std::pair<std::string, std::vector<std::string>> fallback { std::string(kFallbackSynthesis), {} };
    // The scheme check is case-sensitive. The path is appended as it stands below, so the base URL
    // should carry no trailing slash.
    if (!options.ollamaBaseURL.starts_with("http://") && !options.ollamaBaseURL.starts_with("https://"))
        return fallback;
    // With streaming off, Ollama answers with one JSON object instead of a series of them, which
    // the single parse below relies on.
    json::Value body = { { "model", options.model },
        { "messages", json::Value::array({ { { "role", "system" }, { "content", kPortraitInstruction } }, { { "role", "user" }, { "content", prompt } } }) },
        { "stream", false }, { "options", { { "temperature", kTemperature }, { "num_ctx", kContextTokens } } } };
    http::HttpRequest request { "POST", options.ollamaBaseURL + "/api/chat", {}, json::dump(body) };
    request.headers.set("Content-Type", "application/json");
    http::RequestOptions limits;
    // Without streaming the server may stay silent until the answer is complete, so an idle limit
    // shorter than the absolute one would cut off slow but working models.
    limits.idleTimeout = kRequestTimeout;
    limits.absoluteTimeout = kRequestTimeout;
    limits.maxBodyBytes = kMaxReplyBytes;
    auto reply = m_client.sendReadingRefusals(request, limits);
    if (!reply)
        return fallback;
    auto parsed = json::parse(reply->body);
    if (!parsed || !parsed->is_object())
        return fallback;
    const json::Value* message = json::find(*parsed, "message");
    const std::string* content = message ? json::findString(*message, "content") : nullptr;
    if (!content)
        return fallback;
    return parseResponse(*content);
}

std::pair<std::string, std::vector<std::string>> MemoryIntrospection::parseResponse(std::string_view answer)
{
    std::string trimmed = text::trimmedWhitespace(answer);
    std::string lower = text::asciiLowercased(trimmed);
    auto marker = lower.find(text::asciiLowercased(kUncertaintiesMarker));
    if (marker == std::string::npos)
        return { trimmed, {} };
    std::string synthesis = text::trimmedWhitespace(std::string_view(trimmed).substr(0, marker));
    std::string_view rest = std::string_view(trimmed).substr(marker + kUncertaintiesMarker.size());
    std::vector<std::string> uncertainties;
    for (std::string_view piece : text::split(rest, '\n')) {
        std::string line(text::trimmed(piece, text::kSpacesAndTabs));
        // Other lines after the marker are ignored. "-Job" is skipped for want of a space, while
        // "•Job" is accepted.
        if (line.starts_with("- ") || line.starts_with("•")) {
            std::string_view point = line;
            // Peels off stacked bullets, so "- • Job" becomes "Job". The "•" takes several bytes
            // in UTF-8 and must be removed by its full size. A line with nothing left is dropped
            // below.
            while (true) {
                if (point.starts_with("-") || point.starts_with(" "))
                    point.remove_prefix(1);
                else if (point.starts_with("•"))
                    point.remove_prefix(std::string_view("•").size());
                else
                    break;
            }
            if (auto cleaned = text::trimmed(point, text::kSpacesAndTabs); !cleaned.empty())
                uncertainties.emplace_back(cleaned);
        }
    }
    return { synthesis, uncertainties };
}

// Gives each topic its share of everything counted. Three "fact" entries and one loop "Taxes due"
// give fact 0.75 and loop:taxes 0.25. The "loop:" prefix keeps a loop apart from a category of the
// same name, loops without a text topic are left out of the total, and empty input gives an empty
// map.
std::map<std::string, double> MemoryIntrospection::computeTopTopics(const std::vector<IndexEntry>& entries, const std::vector<json::Value>& openLoops)
{
    std::map<std::string, std::int64_t> counts;
    for (const auto& entry : entries)
        ++counts[entry.category];
    for (const auto& loop : openLoops) {
        if (const std::string* topic = json::findString(loop, "topic"))
            ++counts["loop:" + text::lowercased(firstWord(*topic))];
    }
    std::int64_t total = 0;
    for (const auto& [key, count] : counts)
        total += count;
    total = std::max<std::int64_t>(total, 1);
    std::map<std::string, double> shares;
    for (const auto& [key, count] : counts)
        shares[key] = static_cast<double>(count) / static_cast<double>(total);
    return shares;
}

} // namespace kiv::memory
