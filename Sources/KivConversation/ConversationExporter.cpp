/*
 * Renders conversations and their turns as JSON, NDJSON, Markdown or plain text, entirely in
 * memory. The two public export functions only pick a renderer; each format has one for a single
 * conversation and one for many, and the two do not write the same fields. The JSON formats use
 * ISO times and leave turn text untrimmed, while the readable ones trim it and show local times.
 * JSON values become text through dump, and the renderers for many conversations find turns
 * through turnsOf, so a conversation without an entry in the map is still exported.
 */
#include "KivConversation/ConversationExporter.h"

#include "KivBase/Ascii.h"
#include "KivBase/Time.h"
#include "KivText/Text.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include "KivBase/NlohmannJson.h"

namespace kiv::conversation {

namespace {

constexpr const char* kExportVersion = "1.0";
constexpr const char* kUntitledHeading = "Untitled Conversation";
constexpr const char* kUntitledLink = "Untitled";
constexpr int kJsonIndent = 2;
const std::string kRule(40, '=');
const std::string kThinRule(40, '-');

// Rounds down rather than toward zero, so times before 1970 also land on the second they fall in:
// -0.5 becomes -1, not 0.
std::time_t wholeSeconds(Timestamp timestamp) { return static_cast<std::time_t>(std::floor(timestamp)); }

std::string isoTime(Timestamp timestamp)
{
    return time::iso8601(time::Clock::from_time_t(wholeSeconds(timestamp)));
}

std::tm localParts(Timestamp timestamp) { return time::localParts(time::Clock::from_time_t(wholeSeconds(timestamp))); }

std::string shortTimeOf(const std::tm& parts)
{
    char text[16];
    // Maps the 24-hour clock to 12 hours: 0 and 12 both show as 12, and 13 shows as 1. The AM or
    // PM below comes from the unmapped hour, which is what tells midnight from noon.
    int hour = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
    std::snprintf(text, sizeof text, "%d:%02d %s", hour, parts.tm_min, parts.tm_hour < 12 ? "AM" : "PM");
    return text;
}

// Medium date with short time, e.g. "Jan 31, 2025 at 2:05 PM".
std::string longTime(Timestamp timestamp)
{
    auto parts = localParts(timestamp);
    char date[32];
    // Only the month name comes from strftime, in the C locale in force. The day is added as a
    // plain number, without zero padding, and tm_year counts from 1900, so 125 gives 2025.
    std::strftime(date, sizeof date, "%b", &parts);
    return std::string(date) + " " + std::to_string(parts.tm_mday) + ", " + std::to_string(parts.tm_year + 1900) + " at " + shortTimeOf(parts);
}

std::string shortTime(Timestamp timestamp) { return shortTimeOf(localParts(timestamp)); }

std::string roleHeading(Role role)
{
    return text::asciiUppercased(roleText(role));
}

std::string body(const std::string& content)
{
    // Trims spaces and tabs only, so line feeds at either end of a turn stay.
    return std::string(text::trimmed(content, text::kSpacesAndTabs));
}

// Invalid UTF-8 in stored text is written as U+FFFD rather than losing the
// whole export.
std::string dump(const nlohmann::json& value, int indent) { return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace); }

const std::vector<Turn>& turnsOf(const TurnsMap& map, const Uuid& id)
{
    // A static empty list lets the function return a reference in both cases without copying
    // turns. A reference to a found entry lasts only as long as the map keeps that entry.
    static const std::vector<Turn> none;
    auto found = map.find(id);
    return found == map.end() ? none : found->second;
}

// For the NDJSON lines, where the key is present even without an agent; singleJson leaves the key
// out instead.
nlohmann::json agentOrNull(const Turn& turn) { return turn.agentId ? nlohmann::json(*turn.agentId) : nlohmann::json(nullptr); }

std::string singleJson(const Conversation& conversation, const std::vector<Turn>& turns, Timestamp exportedAt)
{
    // Made an array explicitly, so that a conversation without turns gives [] and not null.
    nlohmann::json turnList = nlohmann::json::array();
    for (const auto& turn : turns) {
        nlohmann::json entry = { { "id", turn.id.text() }, { "role", roleText(turn.role) }, { "content", turn.content }, { "createdAt", isoTime(turn.createdAt) } };
        if (turn.agentId)
            entry["agentId"] = *turn.agentId;
        if (turn.costUSD)
            entry["costUSD"] = *turn.costUSD;
        turnList.push_back(std::move(entry));
    }
    // The library's default object sorts its keys by name, so the order written here is not the
    // order in the output. A missing title becomes an empty string, a missing color label becomes
    // null.
    nlohmann::json document = {
        { "version", kExportVersion },
        { "exportedAt", isoTime(exportedAt) },
        { "conversation",
            { { "id", conversation.id.text() }, { "title", conversation.title.value_or("") }, { "createdAt", isoTime(conversation.createdAt) }, { "updatedAt", isoTime(conversation.updatedAt) }, { "isPinned", conversation.isPinned }, { "colorLabel", conversation.colorLabel ? nlohmann::json(*conversation.colorLabel) : nlohmann::json(nullptr) } } },
        { "turns", std::move(turnList) },
    };
    return dump(document, kJsonIndent);
}

// Lists the conversations with only the number of their turns; turn contents are not part of this
// form.
std::string manyJson(const std::vector<Conversation>& conversations, const TurnsMap& turnsMap, Timestamp exportedAt)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& conversation : conversations) {
        list.push_back({ { "id", conversation.id.text() }, { "title", conversation.title.value_or("") }, { "createdAt", isoTime(conversation.createdAt) }, { "updatedAt", isoTime(conversation.updatedAt) }, { "isPinned", conversation.isPinned }, { "turnCount", turnsOf(turnsMap, conversation.id).size() } });
    }
    nlohmann::json document = { { "version", kExportVersion }, { "exportedAt", isoTime(exportedAt) }, { "conversations", std::move(list) } };
    return dump(document, kJsonIndent);
}

void appendLine(std::string& text, const nlohmann::json& line)
{
    // The line feed goes before each record but the first, so the text has none at its end.
    if (!text.empty())
        text += '\n';
    // An indent of -1 puts the value on a single line. Line feeds inside a turn's content are
    // escaped by the JSON writer, so one record cannot spread over two lines.
    text += dump(line, -1);
}

// The conversation record comes first, then its turns in the order given. There is no line for the
// version or the export time.
std::string singleNdjson(const Conversation& conversation, const std::vector<Turn>& turns)
{
    std::string text;
    appendLine(text, { { "type", "conversation" }, { "id", conversation.id.text() }, { "title", conversation.title.value_or("") }, { "createdAt", isoTime(conversation.createdAt) }, { "updatedAt", isoTime(conversation.updatedAt) } });
    for (const auto& turn : turns)
        appendLine(text, { { "type", "turn" }, { "id", turn.id.text() }, { "conversationId", turn.conversationId.text() }, { "role", roleText(turn.role) }, { "content", turn.content }, { "agentId", agentOrNull(turn) }, { "createdAt", isoTime(turn.createdAt) } });
    return text;
}

// Each conversation is followed directly by its own turns. Here the conversation record carries
// isPinned but not updatedAt, and the turn records have no createdAt, unlike in singleNdjson.
std::string manyNdjson(const std::vector<Conversation>& conversations, const TurnsMap& turnsMap)
{
    std::string text;
    for (const auto& conversation : conversations) {
        appendLine(text, { { "type", "conversation" }, { "id", conversation.id.text() }, { "title", conversation.title.value_or("") }, { "createdAt", isoTime(conversation.createdAt) }, { "isPinned", conversation.isPinned } });
        for (const auto& turn : turnsOf(turnsMap, conversation.id))
            appendLine(text, { { "type", "turn" }, { "id", turn.id.text() }, { "conversationId", turn.conversationId.text() }, { "role", roleText(turn.role) }, { "content", turn.content }, { "agentId", agentOrNull(turn) } });
    }
    return text;
}

std::string singleMarkdown(const Conversation& conversation, const std::vector<Turn>& turns)
{
    std::string text = "# " + conversation.title.value_or(kUntitledHeading) + "\n\n";
    // Two spaces before the line feed are Markdown's hard line break; without them the dates would
    // flow together into one paragraph.
    text += "**Created:** " + longTime(conversation.createdAt) + "  \n";
    text += "**Updated:** " + longTime(conversation.updatedAt) + "  \n\n";
    for (const auto& turn : turns)
        text += "## " + roleHeading(turn.role) + "\n\n" + body(turn.content) + "\n\n";
    return text;
}

std::string manyMarkdown(const std::vector<Conversation>& conversations, const TurnsMap& turnsMap, Timestamp exportedAt)
{
    std::string text = "# Conversation Export\n\n";
    text += "**Exported:** " + longTime(exportedAt) + "  \n";
    text += "**Total Conversations:** " + std::to_string(conversations.size()) + "  \n\n";
    text += "## Table of Contents\n\n";
    for (const auto& conversation : conversations) {
        // The anchor is made from the same heading as in the loop below, and the two must stay
        // equal for the link to work. An untitled conversation shows "Untitled" as its link text,
        // yet points to untitled-conversation, the slug of its heading.
        auto heading = conversation.title.value_or(kUntitledHeading);
        text += "- [" + conversation.title.value_or(kUntitledLink) + "](#" + ConversationExporter::slugify(heading) + ")\n";
    }
    text += "\n---\n\n";
    for (const auto& conversation : conversations) {
        auto heading = conversation.title.value_or(kUntitledHeading);
        text += "## " + heading + " {#" + ConversationExporter::slugify(heading) + "}\n\n";
        text += "**Created:** " + longTime(conversation.createdAt) + "  \n";
        text += "**Updated:** " + longTime(conversation.updatedAt) + "  \n";
        // The std::string is needed because the literal and the chosen "Yes" or "No" are both
        // plain char pointers, which cannot be added.
        text += std::string("**Pinned:** ") + (conversation.isPinned ? "Yes" : "No") + "  \n\n";
        for (const auto& turn : turnsOf(turnsMap, conversation.id))
            text += "### " + roleHeading(turn.role) + " " + shortTime(turn.createdAt) + "\n\n" + body(turn.content) + "\n\n";
        text += "---\n\n";
    }
    return text;
}

// Shared by both plain text renderers. Each turn ends with a blank line, so the text ends with one
// too, unless there are no turns.
std::string plainTurns(const std::vector<Turn>& turns)
{
    std::string text;
    for (const auto& turn : turns) {
        text += '[';
        text += roleHeading(turn.role);
        text += "] ";
        text += shortTime(turn.createdAt);
        text += '\n';
        text += body(turn.content);
        text += "\n\n";
    }
    return text;
}

std::string singlePlaintext(const Conversation& conversation, const std::vector<Turn>& turns)
{
    std::string text = conversation.title.value_or(kUntitledHeading) + "\n";
    text += kRule + "\n\n";
    text += "Created: " + longTime(conversation.createdAt) + "\n";
    text += "Updated: " + longTime(conversation.updatedAt) + "\n\n";
    return text + plainTurns(turns);
}

std::string manyPlaintext(const std::vector<Conversation>& conversations, const TurnsMap& turnsMap, Timestamp exportedAt)
{
    std::string text = "CONVERSATION EXPORT\n" + kRule + "\n\n";
    text += "Exported: " + longTime(exportedAt) + "\n";
    text += "Total Conversations: " + std::to_string(conversations.size()) + "\n\n";
    for (const auto& conversation : conversations) {
        text += conversation.title.value_or(kUntitledHeading) + "\n" + kThinRule + "\n";
        text += "Created: " + longTime(conversation.createdAt) + "\n";
        text += "Updated: " + longTime(conversation.updatedAt) + "\n";
        text += std::string("Pinned: ") + (conversation.isPinned ? "Yes" : "No") + "\n\n";
        // The extra line feed sets conversations further apart than turns: two blank lines instead
        // of one.
        text += plainTurns(turnsOf(turnsMap, conversation.id)) + "\n";
    }
    return text;
}

} // namespace

std::optional<ExportFormat> exportFormatFromText(std::string_view text)
{
    // Compares against exportFormatText, so the names are spelled in one place and case matters:
    // "JSON" gives nothing. A new format must be added to this list as well, or its name will not
    // be recognised.
    for (auto format : { ExportFormat::json, ExportFormat::ndjson, ExportFormat::markdown, ExportFormat::plaintext }) {
        if (exportFormatText(format) == text)
            return format;
    }
    return std::nullopt;
}

std::string_view exportFormatText(ExportFormat format)
{
    switch (format) {
    case ExportFormat::ndjson:
        return "ndjson";
    case ExportFormat::markdown:
        return "markdown";
    case ExportFormat::plaintext:
        return "plaintext";
    case ExportFormat::json:
        // JSON leaves the switch for the return at the end, which also gives a value outside the
        // enum a defined result.
        break;
    }
    return "json";
}

// The export time reaches only the JSON form; the other three do not show it for a single
// conversation.
std::string ConversationExporter::exportConversation(const Conversation& conversation, const std::vector<Turn>& turns, ExportFormat format, Timestamp exportedAt)
{
    switch (format) {
    case ExportFormat::ndjson:
        return singleNdjson(conversation, turns);
    case ExportFormat::markdown:
        return singleMarkdown(conversation, turns);
    case ExportFormat::plaintext:
        return singlePlaintext(conversation, turns);
    case ExportFormat::json:
        break;
    }
    return singleJson(conversation, turns, exportedAt);
}

// All forms but NDJSON state the export time here.
std::string ConversationExporter::exportConversations(const std::vector<Conversation>& conversations, const TurnsMap& turnsMap, ExportFormat format, Timestamp exportedAt)
{
    switch (format) {
    case ExportFormat::ndjson:
        return manyNdjson(conversations, turnsMap);
    case ExportFormat::markdown:
        return manyMarkdown(conversations, turnsMap, exportedAt);
    case ExportFormat::plaintext:
        return manyPlaintext(conversations, turnsMap, exportedAt);
    case ExportFormat::json:
        break;
    }
    return manyJson(conversations, turnsMap, exportedAt);
}

std::string ConversationExporter::slugify(std::string_view text)
{
    std::string slug;
    // A hyphen is only noted when a run of other characters begins, and written once a kept
    // character follows. "C++ & Rust!" gives "c-rust": the run in the middle becomes one hyphen
    // and the one after "Rust" is never written.
    bool pendingHyphen = false;
    for (char raw : text) {
        char lower = base::asciiLowered(raw);
        // Works byte by byte, so a non-ASCII letter counts as a separator: "Über uns" gives
        // "ber-uns". A title without ASCII letters or digits gives an empty slug.
        bool keep = base::isAsciiLetterOrDigit(lower);
        if (!keep) {
            pendingHyphen = true;
            continue;
        }
        // The check for an empty slug keeps a leading run from producing a hyphen.
        if (pendingHyphen && !slug.empty())
            slug += '-';
        pendingHyphen = false;
        slug += lower;
    }
    return slug;
}

} // namespace kiv::conversation
