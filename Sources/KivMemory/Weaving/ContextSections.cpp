/*
 * Turns memories, stream events, documents, entities and platform names into tagged text blocks.
 * ContextSources::over wraps the live stores in functions, which entitiesBlock calls when it needs
 * them; the other builders work on data passed in. A block with nothing to show comes back as an
 * empty string, without bare tags, while the behavior and access text is always produced. Stream,
 * document and entity lines pass through fencedBlock.
 */
#include "KivMemory/Weaving/ContextSections.h"

#include "KivMemory/Army/MemoryTextGuards.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Weaving/MemoryBlockSanitizer.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace kiv::memory {

namespace {

#include "KivMemory/Weaving/BehaviorText.inc"


// Looked up by exact lower-case name. The array size has to grow with each new row, or the
// initializer does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kPlatformNotes { {
    { "discord", "<platform>User is messaging via Discord. Use Discord markdown (```code```, **bold**, > quotes). Keep responses concise. Emoji are natural here.</platform>" },
    { "telegram", "<platform>User is messaging via Telegram. Use Telegram Markdown (*bold*, _italic_, `code`). Messages can be moderate length.</platform>" },
    { "slack", "<platform>User is messaging via Slack. Use Slack mrkdwn (*bold*, _italic_, `code`, ```code blocks```). Keep professional tone.</platform>" },
    { "signal", "<platform>User is messaging via Signal. Plain text only — no markdown rendering. Keep responses short and direct.</platform>" },
    { "whatsapp", "<platform>User is messaging via WhatsApp. Use WhatsApp formatting (*bold*, _italic_, ```code```). Keep responses mobile-friendly.</platform>" },
    { "imessage", "<platform>User is messaging via iMessage. Plain text only — no markdown. Keep responses conversational and concise.</platform>" },
    { "email", "<platform>User is communicating via email. Responses can be longer and more structured. Use proper greeting/closing.</platform>" },
    { "teams", "<platform>User is messaging via Microsoft Teams. Use markdown formatting. Professional tone.</platform>" },
    { "googlechat", "<platform>User is messaging via Google Chat. Plain text preferred. Keep responses concise and professional.</platform>" },
    { "matrix", "<platform>User is messaging via Matrix. Markdown and HTML supported. Privacy-focused community.</platform>" },
    { "sms", "<platform>User is messaging via SMS. Plain text only. Keep responses very concise.</platform>" },
} };

// Text that came from outside (a stream, a document, a memory) inside a
// block of ours: guarded, and fenced so it cannot pass as our own words.
std::string fencedBlock(std::string_view tag, std::string_view heading, const std::vector<std::string>& lines)
{
    // The heading stays outside the fence, so it reads as our own words and must not carry outside
    // text.
    std::string opening = heading.empty() ? fmt::format("<{}>\n", tag) : fmt::format("<{}>\n{}\n", tag, heading);
    return fmt::format("{}{}\n</{}>", opening, fencedAsData(lines), tag);
}

// The fallback covers a missing key only; a key with an empty value gives the empty value.
std::string metadataOr(const StreamStore::StreamEvent& event, const std::string& key, std::string_view fallback)
{
    auto found = event.metadata.find(key);
    return found == event.metadata.end() ? std::string(fallback) : found->second;
}

// Yields nothing for kinds other than the three listed, and recentStreamBlock then leaves the
// event out.
std::optional<std::string> streamLine(const StreamStore::StreamEvent& event)
{
    using Kind = StreamStore::EventKind;
    switch (event.kind) {
    case Kind::message:
        return fmt::format("[{}]: {}", metadataOr(event, "role", "assistant"), sanitizeMemoryBlock(event.content));
    case Kind::toolCall:
        return fmt::format("[tool: {}]", sanitizeMemoryBlock(metadataOr(event, "tool_name", "tool")));
    case Kind::toolResult:
        // The result is cut first and sanitized second, so the limit counts characters of the
        // original text and the sanitizer sees just what is kept.
        return fmt::format("[result: {}] {}", sanitizeMemoryBlock(metadataOr(event, "tool_name", "tool")),
            sanitizeMemoryBlock(text::characterPrefix(event.content, kToolResultCharacters)));
    default:
        return std::nullopt;
    }
}

std::vector<std::string> historyLines(const json::Value& history, std::size_t maxEvents)
{
    std::vector<std::string> lines;
    if (!history.is_array())
        return lines;
    // A limit below the usual number of stream events is taken as it is; any other limit is
    // replaced by the history's own message count.
    std::size_t considered = maxEvents < kRecentStreamEvents ? maxEvents : kHistoryFallbackMessages;
    // The comparison keeps the unsigned subtraction from wrapping when the history is short. If 10
    // were considered, 25 messages would start at index 15 and 3 messages at 0. The window is
    // chosen before unusable messages are skipped, so fewer lines may result.
    std::size_t first = history.size() > considered ? history.size() - considered : 0;
    for (std::size_t i = first; i < history.size(); ++i) {
        const auto& message = history[i];
        if (!message.is_object())
            continue;
        const std::string* role = json::findString(message, "role");
        const std::string* content = json::findString(message, "content");
        if (!role || !content || content->empty())
            continue;
        lines.push_back("[" + *role + "]: " + sanitizeMemoryBlock(*content));
    }
    return lines;
}

// Describes one entity by its relationships, and turns to excerpts of tagged memories only when
// there are none or no relationship source. Pieces are joined as "name: first; second"; with no
// pieces the entity gets no line.
std::optional<std::string> entityLine(const std::string& name, const ContextSources& sources)
{
    std::vector<std::string> pieces;
    if (sources.entityRelationships) {
        for (const auto& relationship : sources.entityRelationships(name)) {
            if (pieces.size() == kRelationshipsPerEntity)
                break;
            pieces.push_back(sanitizeMemoryBlock(relationship.subjectEntity + " " + relationship.predicate + " " + relationship.objectEntity));
        }
    }
    if (pieces.empty() && sources.memoriesTaggedWith) {
        for (const auto& hit : sources.memoriesTaggedWith(name, kEntityMemorySearchTopK)) {
            if (pieces.size() == kEntityMemoryExcerpts)
                break;
            // Restricted memories are passed over before anything is added, so they use up no
            // excerpt slot. If the first hit is restricted, the next one can take its place,
            // within the number of hits searched for.
            if (hit.sensitivity == MemorySensitivity::restricted)
                continue;
            pieces.push_back(sanitizeMemoryBlock(text::characterPrefix(hit.text, kEntityExcerptCharacters)));
        }
    }
    if (pieces.empty())
        return std::nullopt;
    return name + ": " + fmt::format("{}", fmt::join(pieces, "; "));
}

} // namespace

// The functions capture plain pointers, so the index and every store given must outlive the
// returned sources. A null store leaves its function empty, which is why users test a function
// before calling it.
ContextSources ContextSources::over(MemoryIndex& index, StreamStore* stream, EntityGraph* graph, DocumentStore* documents, ZuVUraz* army)
{
    ContextSources sources;
    auto* memory = &index;
    sources.memoryCount = [memory] { return memory->count(); };
    sources.pinnedMemories = [memory] {
        // Loads the index first, since the pinned list is read straight from it; entityNames does
        // the same before walking the entries.
        memory->ensureLoaded();
        return memory->pinnedMemories();
    };
    sources.entityNames = [memory] {
        memory->ensureLoaded();
        // Lower-casing into a set merges spellings: "Paris" and "paris" become one name.
        std::set<std::string> names;
        for (const auto& entry : memory->allEntries()) {
            for (const auto& entity : entry.entities)
                names.insert(text::lowercased(entity));
        }
        return std::vector<std::string>(names.begin(), names.end());
    };
    sources.memoriesTaggedWith = [memory](const std::string& entity, std::int64_t topK) { return memory->searchByEntity(entity, topK); };
    if (stream)
        sources.recentStream = [stream](const std::string& channelKey, std::size_t limit) { return stream->recentContext(channelKey, limit); };
    if (graph)
        sources.entityRelationships = [graph](const std::string& entity) { return graph->query(entity); };
    if (documents) {
        sources.searchDocuments = [documents](const std::string& query, std::int64_t topK, double minScore) {
            return documents->search(query, topK, minScore);
        };
    }
    if (army) {
        sources.recallMemories = [army](const std::string& userMessage, const json::Value& history) {
            return army->searcherRetrieve(userMessage, &history);
        };
    }
    return sources;
}

std::string_view accessLevelName(std::int64_t level)
{
    static constexpr std::array<std::string_view, 6> names { "OFF", "CHAT", "READ", "WRITE", "EXEC", "FULL" };
    // The negative test comes before the cast, which would turn -1 into a huge index. Level 3
    // gives "WRITE" and level 6 gives "UNKNOWN".
    if (level < 0 || level >= static_cast<std::int64_t>(names.size()))
        return "UNKNOWN";
    return names[static_cast<std::size_t>(level)];
}

// The level is printed as number and name, so an out-of-range 7 shows as "7 (UNKNOWN)". An empty
// tool list is stated in words instead of leaving the line blank.
std::string buildBehaviorAndAccess(std::int64_t accessLevel, const std::vector<std::string>& toolNames, std::int64_t memoryCount)
{
    std::string tools = toolNames.empty() ? std::string("No tools available at this level.") : "Available tools: " + fmt::format("{}", fmt::join(toolNames, ", "));
    std::string access = fmt::format("<access>\nCurrent access level: {} ({})\n{}\n\nDuzoroz od Urevozadad: You have access to {} stored "
                                     "memories. Only relevant memories are injected per query, but you can search the full library using "
                                     "zuz_recall.\n</access>",
        accessLevel, accessLevelName(accessLevel), tools, memoryCount);
    return std::string(kBehaviorBlock) + "\n\n" + access;
}

std::string pinnedMemoriesBlock(const std::vector<IndexEntry>& pinned)
{
    // Returns before the heading is written, so the prompt never announces pinned memories that
    // are not there.
    if (pinned.empty())
        return {};
    std::string block = "<pinned_memories>\nThese are permanently pinned memories — always relevant:\n";
    for (const auto& entry : pinned)
        block += "- " + sanitizeMemoryBlock(entry.text) + "\n";
    return block + "</pinned_memories>";
}

// The history is a fallback for an empty event list alone. When events exist but none of them
// gives a line, the block is empty and the history is not consulted. maxEvents affects just the
// fallback; the events are used as passed in.
std::string recentStreamBlock(const std::vector<StreamStore::StreamEvent>& events, const json::Value& history, std::size_t maxEvents)
{
    std::vector<std::string> lines;
    if (!events.empty()) {
        for (const auto& event : events) {
            if (auto line = streamLine(event))
                lines.push_back(std::move(*line));
        }
    } else {
        lines = historyLines(history, maxEvents);
    }
    if (lines.empty())
        return {};
    return fencedBlock("recent_context", {}, lines);
}

// Puts the recalled text first and the document block second, with a blank line between them only
// when both are present. With neither, the join gives an empty string.
std::string retrievedMemoryBlock(std::string_view recalled, const std::vector<DocumentSearchResult>& documents)
{
    std::vector<std::string> parts;
    if (!recalled.empty())
        parts.push_back(sanitizeInjections(recalled));
    std::vector<std::string> lines;
    for (const auto& document : documents) {
        // The limit counts lines kept, not documents seen, so low scores take up no place and the
        // input need not be sorted by score. Once the limit is reached, the remaining documents
        // are skipped in the order given.
        if (document.score < kDocumentMinScore || lines.size() == static_cast<std::size_t>(kDocumentTopK))
            continue;
        // The score is rounded for display only, so 0.816 appears as 0.82; the threshold above
        // uses the full value.
        lines.push_back(fmt::format("- [{}] (score: {:.2f}): {}", sanitizeMemoryBlock(document.documentName), document.score,
            sanitizeMemoryBlock(text::characterPrefix(document.text, kDocumentExcerptCharacters))));
    }
    if (!lines.empty())
        parts.push_back(fencedBlock("documents", "Relevant ingested documents:", lines));
    return fmt::format("{}", fmt::join(parts, "\n\n"));
}

// A platform that is not given and one that is not in the table both yield no note. The match is
// case-sensitive, so "Discord" finds nothing while "discord" does.
std::string platformNote(const std::optional<std::string>& platform)
{
    if (!platform)
        return {};
    for (const auto& [name, note] : kPlatformNotes) {
        if (name == *platform)
            return std::string(note);
    }
    return {};
}

std::string entitiesBlock(std::string_view userMessage, const ContextSources& sources)
{
    if (!sources.entityNames)
        return {};
    auto names = sources.entityNames();
    // Sorting makes the choice under the limit repeatable, whatever order the source returns: when
    // more names match than allowed, the first in sort order win.
    std::ranges::sort(names);
    const std::string lowerMessage = text::lowercased(userMessage);
    std::vector<std::string> lines;
    std::size_t looked = 0;
    for (const auto& name : names) {
        if (looked == kMatchedEntityLimit)
            break;
        // An empty name must be skipped because find reports it at position 0 in any message. Both
        // sides are lower-cased, so "PARIS" in the message matches the name "Paris".
        if (name.empty() || lowerMessage.find(text::lowercased(name)) == std::string::npos)
            continue;
        // Counts matches, not lines, so a matched entity with nothing to say still uses a place.
        // This bounds the relationship and memory lookups made for one message.
        ++looked;
        if (auto line = entityLine(name, sources))
            lines.push_back(std::move(*line));
    }
    if (lines.empty())
        return {};
    return fencedBlock("entities", {}, lines);
}

} // namespace kiv::memory
