/*
 * Turns stored conversation values into the short texts the Chats views show, and decides whether
 * a chat matches a search. The functions work from their arguments and keep nothing between calls;
 * the one lasting object is the date formatter, and `takeSummary` writes into maps its caller
 * owns. Both age stamps walk rising thresholds and end at that formatter. Stored speaker labels
 * and the search take an agent's name from `agentCardTitle`, so a chat is found by the name its
 * card shows. A search text has to pass through `chatSearchQuery` before it reaches `chatMatches`.
 */
#include "KivDesktop/Chats/ChatsAppText.h"

#include "KivDesktop/Chats/ChatsAppModel.h"
#include "KivText/Text.h"

#include <QDateTime>

#include <cmath>

namespace kiv::desktop {

namespace {

// In seconds, like the timestamps they are compared with.
constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kDaysShownAsCount = 7;

bool isBlank(std::string_view text)
{
    return text::trimmedWhitespace(text).empty();
}

std::string wholeUnits(double elapsed, double unit, const char* suffix)
{
    // Floors, so a unit counts only once it is complete: 179 seconds over 60 give "2m".
    return std::to_string(static_cast<long long>(std::floor(elapsed / unit))) + suffix;
}

} // namespace

std::string ChatsDateFormatter::text(double seconds) const
{
    auto moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)));
    return locale.toString(moment.date(), pattern).toStdString();
}

const ChatsDateFormatter& chatsAppDateFormatter()
{
    static const ChatsDateFormatter formatter { QLocale::system(), QStringLiteral("MMM d") };
    return formatter;
}

std::string chatsAgeStamp(double updatedAt, double now)
{
    // Negative for a future date, which the first test catches. The tests must stay in rising
    // order, as each relies on the ones before: 7200 seconds fail two of them and give "2h".
    auto elapsed = now - updatedAt;
    if (elapsed < kMinute)
        return "now";
    if (elapsed < kHour)
        return wholeUnits(elapsed, kMinute, "m");
    if (elapsed < kDay)
        return wholeUnits(elapsed, kHour, "h");
    if (elapsed < kDaysShownAsCount * kDay)
        return wholeUnits(elapsed, kDay, "d");
    return chatsAppDateFormatter().text(updatedAt);
}

std::string chatHistoryStamp(double updatedAt, double now)
{
    auto elapsed = now - updatedAt;
    if (elapsed < kMinute)
        return "just now";
    if (elapsed < kHour)
        return wholeUnits(elapsed, kMinute, "m ago");
    if (elapsed < kDay)
        return wholeUnits(elapsed, kHour, "h ago");
    // Goes by elapsed time, not the calendar: 23 hours reads "23h ago" even across midnight, and
    // 47 hours is still "yesterday".
    if (elapsed < 2 * kDay)
        return "yesterday";
    if (elapsed < kDaysShownAsCount * kDay)
        return wholeUnits(elapsed, kDay, "d ago");
    return chatsAppDateFormatter().text(updatedAt);
}

std::string turnCountText(std::int64_t turns)
{
    return turns == 1 ? "1 msg" : std::to_string(turns) + " msgs";
}

std::string agentCardTitle(std::string_view agentID, const AgentNames& names)
{
    if (agentID == kUnknownAgent)
        return "Unknown agent";
    // An empty `names` is not called, since that would throw; a blank name falls through to the
    // id.
    if (auto name = names ? names(agentID) : std::string(); !isBlank(name))
        return name;
    return text::capitalizedWords(agentID);
}

std::string userSpeakerLabel(std::string_view displayName)
{
    return isBlank(displayName) ? "YOU" : text::uppercased(displayName);
}

std::string storedSpeakerLabel(const conversation::Turn& turn, const std::optional<std::string>& conversationAgent, std::string_view displayName,
    const AgentNames& names)
{
    if (turn.role == conversation::Role::user)
        return userSpeakerLabel(displayName);
    if (turn.agentId)
        return text::uppercased(agentCardTitle(*turn.agentId, names));
    if (conversationAgent)
        return text::uppercased(agentCardTitle(*conversationAgent, names));
    return "ASSISTANT";
}

std::string liveSpeakerLabel(bool isUser, std::string_view agentName, std::string_view displayName)
{
    if (isUser)
        return userSpeakerLabel(displayName);
    return isBlank(agentName) ? "ASSISTANT" : text::uppercased(agentName);
}

std::string liveBubbleText(std::string_view content, bool isStreaming)
{
    // Tests for empty, not blank: a reply that ended without text stays empty.
    if (content.empty() && isStreaming)
        return std::string(text::kEllipsis);
    return std::string(content);
}

namespace {

// Case, outer blanks and the mark of a cut left out.
std::string comparedText(std::string_view text)
{
    auto kept = text::lowercased(text::trimmedWhitespace(text));
    // Trims again after each cut, so "Fix the …" compares as "fix the".
    for (std::string_view mark : { std::string_view(text::kEllipsis), std::string_view("...") })
        if (kept.ends_with(mark))
            kept = text::trimmedWhitespace(std::string_view(kept).substr(0, kept.size() - mark.size()));
    return kept;
}

} // namespace

std::string previewBesideTitle(std::string_view title, std::string_view preview)
{
    const auto shown = comparedText(title);
    const auto said = comparedText(preview);
    // Looks both ways because either text may be the cut one: "Fix the build…" is hidden beside
    // "Fix the build on Linux". Every text starts with an empty one, so without the empty tests an
    // untitled chat would lose its preview.
    if (!shown.empty() && !said.empty() && (said.starts_with(shown) || shown.starts_with(said)))
        return {};
    return std::string(preview);
}

void takeSummary(const conversation::ConversationSummary& summary, std::size_t previewCharacters, const SummaryMaps& maps)
{
    maps.previews[summary.id] = text::characterPrefix(summary.firstUserMessage, previewCharacters);
    maps.userTexts[summary.id] = summary.userMessages;
    if (summary.primaryAgentID)
        maps.agentIDs[summary.id] = *summary.primaryAgentID;
    else
        maps.agentIDs.erase(summary.id);
}

bool isSearching(std::string_view searchText)
{
    return !text::trimmed(searchText, text::kSpacesAndTabs).empty();
}

std::string chatSearchQuery(std::string_view searchText)
{
    return text::lowercased(searchText);
}

bool chatMatches(const conversation::Conversation& conversation, const std::string* userText, const std::string* agentID,
    const AgentNames& names, std::string_view query)
{
    auto holds = [query](const std::string* text) { return text && text::lowercased(*text).contains(query); };
    if ((conversation.title && holds(&*conversation.title)) || holds(userText) || holds(agentID))
        return true;
    if (!agentID)
        return false;
    // Reached only when title, messages and id have failed, so a chat that already matched costs
    // no name lookup.
    const auto shownName = agentCardTitle(*agentID, names);
    return holds(&shownName);
}

} // namespace kiv::desktop
