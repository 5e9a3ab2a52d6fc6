#pragma once

#include "KivConversation/ConversationRecords.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The texts the Chats app derives from what the store holds: the age of a
// conversation, an agent's card title, the speaker labels of the bubbles
// and the bounds on what a transcript shows.
namespace kiv::desktop {

// The date of a conversation older than six days, "MMM d" in the user's
// language; the one formatter every age text uses.
struct ChatsDateFormatter {
    QLocale locale;
    QString pattern;

    // `seconds` since 1970-01-01 00:00 UTC, on the local calendar.
    std::string text(double seconds) const;
};
const ChatsDateFormatter& chatsAppDateFormatter();

// "now" under a minute (a date in the future too), then whole minutes "5m",
// hours "3h" and days "6d", truncated; from seven days on the date.
std::string chatsAgeStamp(double updatedAt, double now);

// The history browser's stamp of a row: "just now" under a minute (a date
// in the future too), then "5m ago", "3h ago", "yesterday" for a whole day,
// "6d ago", and from seven days on the date.
std::string chatHistoryStamp(double updatedAt, double now);
// "1 msg", otherwise the number and " msgs" ("0 msgs").
std::string turnCountText(std::int64_t turns);
// What a row shows under its title: nothing where the preview only says the
// title again, as a title made from the first message does, whole or cut.
std::string previewBesideTitle(std::string_view title, std::string_view preview);

// The name a person gave an agent, looked up by its id; blank for an id the
// desktop does not list (an agent deleted since).
using AgentNames = std::function<std::string(std::string_view agentID)>;

// "Unknown agent" for the group of conversations without one, else the
// agent's name, or its id with every word capitalised while no name is known.
std::string agentCardTitle(std::string_view agentID, const AgentNames& names = {});

// The label over a bubble, upper-cased: the user's display name unless it
// is blank ("YOU"); for a stored turn of any other role its agent's name as
// `agentCardTitle` gives it, else the conversation's, else "ASSISTANT".
std::string userSpeakerLabel(std::string_view displayName);
std::string storedSpeakerLabel(const conversation::Turn& turn, const std::optional<std::string>& conversationAgent, std::string_view displayName,
    const AgentNames& names = {});
// A live message's label: the user's as above; any other role's its agent
// name unless that is blank ("ASSISTANT").
std::string liveSpeakerLabel(bool isUser, std::string_view agentName, std::string_view displayName);
// A reply that streams and has no text yet shows an ellipsis.
std::string liveBubbleText(std::string_view content, bool isStreaming);

// What a summary gives a Chats list: every user message (what a search
// reads), the first cut to the preview's length, and its agent.
struct SummaryMaps {
    std::map<Uuid, std::string>& userTexts;
    std::map<Uuid, std::string>& previews;
    std::map<Uuid, std::string>& agentIDs;
};
// Takes a summary's user messages and preview (the first cut to
// `previewCharacters`) and its agent, or forgets the agent it no longer names.
void takeSummary(const conversation::ConversationSummary& summary, std::size_t previewCharacters, const SummaryMaps& maps);

// The search of every Chats view. A search is on when the text holds more
// than spaces and tabs.
bool isSearching(std::string_view searchText);
// Whether the chat's title, any of its user messages, its agent's name as
// the views show it (`agentCardTitle`) or its agent id holds the search text
// as typed (spaces included), ignoring case. `query` is the search text
// lower-cased (`chatSearchQuery`).
std::string chatSearchQuery(std::string_view searchText);
bool chatMatches(const conversation::Conversation& conversation, const std::string* userText, const std::string* agentID,
    const AgentNames& names, std::string_view query);

} // namespace kiv::desktop
