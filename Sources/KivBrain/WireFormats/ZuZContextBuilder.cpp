/*
 * Assembles memory entries for a chat turn or a snapshot. Facts and stream events are turned into
 * entries with their text shortened to a character limit; for a turn the list is then cut by count
 * and by serialized size, and the context records how much was found, how much was kept and
 * whether anything was lost. Entries are ordered pinned, recalled, then episodes, and cuts are
 * made from the end, so pinned memories are the last to go.
 */
#include "KivBrain/WireFormats/ZuZContextBuilder.h"

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivText/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace kiv::brain::zuzcontextbuilder {

namespace {

using Entry = ZuZContextEntry;

// How far back from the cut a word boundary is looked for.
constexpr std::size_t whitespaceLookback = 16;
// Offsets (UTF-16) where each user-perceived character ends.
std::vector<int32_t> characterEnds(const icu::UnicodeString& text)
{
    // An "e" with a combining accent followed by "x" gives 2 and 3: two characters, three UTF-16
    // units. Without a break iterator the fallback counts code points, so the accent would count
    // by itself, but a surrogate pair is still never split.
    std::vector<int32_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        for (int32_t offset = 0; offset < text.length();) {
            offset = text.moveIndex32(offset, 1);
            ends.push_back(offset);
        }
        return ends;
    }
    breaks->setText(text);
    for (int32_t position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next())
        ends.push_back(position);
    return ends;
}

std::string utf8(const icu::UnicodeString& text, int32_t length)
{
    std::string result;
    text.tempSubString(0, length).toUTF8String(result);
    return result;
}

// The flag is only ever raised, so one variable can collect the answer over many entries. The id
// prefix keeps fact 7 ("fact:7") apart from stream event 7 ("stream:7").
Entry factEntry(std::int64_t id, std::string_view text, std::string_view category, time::TimePoint timestamp, double score, bool& shortened)
{
    auto truncated = truncateText(text);
    shortened = shortened || truncated.shortened;
    Entry entry;
    entry.kind = Entry::Kind::fact;
    entry.id = "fact:" + std::to_string(id);
    entry.text = std::move(truncated.text);
    entry.score = score;
    entry.timestamp = timestamp;
    entry.category = std::string(category);
    return entry;
}

// The score stays at its default of 0, since a stream event arrives here without one.
Entry episodeEntry(const StreamEventView& event, bool& shortened)
{
    auto truncated = truncateText(event.content);
    shortened = shortened || truncated.shortened;
    Entry entry;
    entry.kind = Entry::Kind::episode;
    entry.id = "stream:" + std::to_string(event.id);
    entry.text = std::move(truncated.text);
    entry.timestamp = event.timestamp;
    entry.channel = event.channelKey;
    entry.agent = event.agentID;
    return entry;
}

// Measures the entries array alone, not the context around it. A list that cannot be serialized
// counts as not fitting.
bool fitsSizeCap(const std::vector<Entry>& entries)
{
    auto array = json::Value::array();
    for (const auto& entry : entries)
        array.push_back(toJson(entry));
    auto encoded = jsonSerialize(array);
    return encoded && encoded->size() <= maxSerializedBytes;
}

} // namespace

// One character is held back for the ellipsis. With a limit of 100, 99 are kept at most, and
// characters 99 down to 84 are searched for whitespace; the cut falls before the first one found,
// or after character 99 if there is none. The limit must be at least 17, or the unsigned
// subtraction in the loop bound would wrap.
TruncatedText truncateText(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto ends = characterEnds(unicode);
    if (ends.size() <= maxCharsPerEntryText)
        return { std::string(text), false };
    const std::size_t kept = maxCharsPerEntryText - 1;
    int32_t cut = ends[kept - 1];
    for (std::size_t i = kept; i > kept - whitespaceLookback; --i) {
        // Character i, counted from 1, starts where character i - 1 ends, which is ends[i - 2];
        // the first starts at 0.
        int32_t start = i >= 2 ? ends[i - 2] : 0;
        if (u_isUWhiteSpace(unicode.char32At(start))) {
            cut = start;
            break;
        }
    }
    return { utf8(unicode, cut) + std::string(text::kEllipsis), true };
}

std::vector<ZuZContextEntry> applyCaps(std::vector<ZuZContextEntry> entries)
{
    if (entries.size() > maxEntriesPerInjection)
        entries.resize(maxEntriesPerInjection);
    // Drops one entry from the end and measures again. The last remaining entry stays even if it
    // is over the cap, so a list that was not empty never becomes empty here.
    while (entries.size() >= 2 && !fitsSizeCap(entries))
        entries.pop_back();
    return entries;
}

ZuZContext buildContext(const std::vector<memory::IndexSearchResult>& searchResults, const std::vector<memory::IndexEntry>& pinned,
    const std::vector<StreamEventView>& streamEvents, std::string_view strategy, bool rejectedLowConfidence)
{
    bool shortened = false;
    std::vector<Entry> entries;
    entries.reserve(pinned.size() + searchResults.size() + streamEvents.size());
    // A pinned memory is there whatever was asked; its 1.0 is not a match,
    // and the scope says so to whoever reads the event.
    for (const auto& memory : pinned) {
        entries.push_back(factEntry(memory.id, memory.text, memory.category, memory.timestamp, 1.0, shortened));
        entries.back().scope = std::string(pinnedScope);
    }
    // A recalled memory that is also pinned is listed once, as pinned.
    for (const auto& result : searchResults) {
        // Compares against pinned ids only; a result repeated within the search results would be
        // listed twice.
        if (std::ranges::any_of(pinned, [&](const memory::IndexEntry& memory) { return memory.id == result.id; }))
            continue;
        entries.push_back(factEntry(result.id, result.text, result.category, result.timestamp, result.score, shortened));
    }
    for (const auto& event : streamEvents)
        entries.push_back(episodeEntry(event, shortened));

    ZuZContext context;
    // Counted after pinned duplicates are skipped and before the caps. With 2 pinned and 5
    // results, 1 of them pinned, it is 6; if the caps leave 4, `injected` is 4 and `truncated` is
    // true. It must be read before the list is moved away.
    context.retrieved = static_cast<std::int64_t>(entries.size());
    context.entries = applyCaps(std::move(entries));
    context.injected = static_cast<std::int64_t>(context.entries.size());
    context.truncated = context.injected < context.retrieved || shortened;
    context.rejectedLowConfidence = rejectedLowConfidence;
    context.strategy = std::string(strategy);
    return context;
}

ZuZContext buildFactContext(const std::vector<memory::IndexSearchResult>& searchResults, std::string_view strategy, bool rejectedLowConfidence)
{
    return buildContext(searchResults, {}, {}, strategy, rejectedLowConfidence);
}

// No caps apply here, so every fact and event given comes back, though long texts are still
// shortened and the flag for that is not passed on. Facts score 0 because no query ranked them.
std::vector<ZuZContextEntry> buildSnapshotEntries(const std::vector<memory::IndexEntry>& facts, const std::vector<StreamEventView>& streams)
{
    bool shortened = false;
    std::vector<Entry> entries;
    entries.reserve(facts.size() + streams.size());
    for (const auto& fact : facts)
        entries.push_back(factEntry(fact.id, fact.text, fact.category, fact.timestamp, 0, shortened));
    for (const auto& event : streams)
        entries.push_back(episodeEntry(event, shortened));
    return entries;
}

} // namespace kiv::brain::zuzcontextbuilder
