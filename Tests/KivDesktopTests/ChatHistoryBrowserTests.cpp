// The chat history browser's rules: row stamps and counts, the search, the
// sections, the click rules of the selection and the ids a drop names.

#include "KivDesktop/Chats/ChatHistoryBrowser.h"
#include "KivDesktop/Chats/ChatsAppText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using conversation::Conversation;
using conversation::Folder;
using Kind = ChatHistoryLine::Kind;

// The reference time is a fixed number, so the expected stamps don't shift with the clock; ages
// are seconds subtracted from it.
TEST(ChatHistoryBrowserTest, RowStampsAndMessageCounts)
{
    constexpr double now = 1'800'000'000;
    struct Case {
        double secondsAgo;
        std::string stamp;
    };
    // The cases sit in pairs on both sides of a boundary: 59 and 60 seconds, 3599 and 3600, 86399
    // and 86400, 172799 and 172800. A stamp 30 seconds in the future reads "just now" instead of a
    // negative age. The last case is 601200 seconds, still under the 604800 of seven days, so it
    // stays "6d ago".
    for (const auto& c : { Case { -30, "just now" }, Case { 59, "just now" }, Case { 60, "1m ago" }, Case { 3599, "59m ago" }, Case { 3600, "1h ago" },
             Case { 86399, "23h ago" }, Case { 86400, "yesterday" }, Case { 172799, "yesterday" }, Case { 172800, "2d ago" },
             Case { 6 * 86400 + 23 * 3600, "6d ago" } })
        EXPECT_EQ(chatHistoryStamp(now - c.secondsAgo, now), c.stamp) << c.secondsAgo;
    // From exactly seven days on, the stamp turns from an age into a date. The expected text comes
    // from the app's own formatter, so no date is spelled out here.
    EXPECT_EQ(chatHistoryStamp(now - 7 * 86400, now), chatsAppDateFormatter().text(now - 7 * 86400));
    EXPECT_NE(chatHistoryStamp(now - 7 * 86400, now).find(' '), std::string::npos) << "month, space, day";

    EXPECT_EQ(turnCountText(0), "0 msgs");
    EXPECT_EQ(turnCountText(1), "1 msg");
    EXPECT_EQ(turnCountText(2), "2 msgs");

    // A row's preview never only repeats its title.
    struct PreviewCase {
        const char* title;
        const char* preview;
        const char* shown;
    };
    // The second case shows that a title cut off with an ellipsis still counts as repeated when
    // the preview begins with the part before it, whatever the case of the letters. Blanks around
    // the preview don't make it different either.
    for (const auto& [title, preview, shown] : std::vector<PreviewCase> {
             { "What is the capital of Spain?", "What is the capital of Spain?", "" },
             { "What is the capital of Sp\u2026", "what is the capital of Spain?", "" },
             { "Trip plans", "  Trip plans  ", "" },
             { "Trip plans", "Book the train to Madrid", "Book the train to Madrid" },
             { "Untitled", "", "" } })
        EXPECT_EQ(previewBesideTitle(title, preview), shown) << title << " / " << preview;
    EXPECT_EQ(chatHistoryCountLabel(40, 3, true), "3 of 40 chats");
    EXPECT_EQ(chatHistoryCountLabel(40, 40, false), "40 chats");
    // One chat is one chat, never "1 chats".
    EXPECT_EQ(chatHistoryCountLabel(1, 1, false), "1 chat");
    // The noun follows the total, not the number shown: 0 of 1 is "chat", while a total of 0 is
    // "chats".
    EXPECT_EQ(chatHistoryCountLabel(1, 0, true), "0 of 1 chat");
    EXPECT_EQ(chatHistoryCountLabel(0, 0, false), "0 chats");
}

// Newest first, as the store lists them.
struct Library {
    // Members are initialised in the order they are declared, so the conversations must stay above
    // the list and maps that use their ids. The times fall from 900 to 500 to keep the list newest
    // first.
    Conversation pinnedInWork { .id = Uuid::random(), .title = "Pinned plan", .updatedAt = 900, .folderId = "work", .isPinned = true };
    Conversation inWork { .id = Uuid::random(), .title = "Quarterly report", .updatedAt = 800, .folderId = "work" };
    Conversation byAlpha { .id = Uuid::random(), .title = "Alpine trip", .updatedAt = 700 };
    Conversation unknown { .id = Uuid::random(), .title = std::nullopt, .updatedAt = 600 };
    Conversation olderAlpha { .id = Uuid::random(), .title = "Ski rental", .updatedAt = 500 };
    ConversationList all { pinnedInWork, inWork, byAlpha, unknown, olderAlpha };
    std::vector<Folder> folders { { .id = "work", .name = "Work" } };
    std::map<Uuid, std::string> previews { { unknown.id, "what should i cook tonight? " } };
    // The pinned chat and the untitled one have no entry on purpose: a chat without an agent is
    // grouped under the key "unknown".
    std::map<Uuid, std::string> agents { { byAlpha.id, "alpha" }, { olderAlpha.id, "alpha" }, { inWork.id, "writer" } };
    std::set<std::string> none;

    std::vector<Kind> kinds(const ConversationList& shown, const std::vector<Folder>& withFolders) const
    {
        std::vector<Kind> kinds;
        for (const auto& line : chatHistorySections({ shown, withFolders, agents, none, none }))
            kinds.push_back(line.kind);
        return kinds;
    }
};

TEST(ChatHistoryBrowserTest, SearchKeepsTitlesPreviewsAndAgentsAsTyped)
{
    Library library;
    // Reduces a search to the titles it keeps, in list order, with "Untitled" standing for a chat
    // that has none.
    auto titles = [&](std::string_view search) {
        std::vector<std::string> titles;
        for (const auto& c : filterConversations(library.all, library.previews, library.agents, {}, search))
            titles.push_back(c.title.value_or("Untitled"));
        return titles;
    };
    EXPECT_EQ(titles("   ").size(), 5u) << "blanks are no search";
    EXPECT_FALSE(isSearching(" \t "));
    // "Alpine trip" matches by its title, "Ski rental" only through its agent "alpha"; the
    // capitals show that case is ignored.
    EXPECT_EQ(titles("ALP"), (std::vector<std::string> { "Alpine trip", "Ski rental" })) << "the agent id counts";
    EXPECT_EQ(titles("tonight? "), (std::vector<std::string> { "Untitled" })) << "a trailing space takes part";
    // The search text isn't trimmed: "Alpine trip" ends right after "trip", so the trailing space
    // finds nothing.
    EXPECT_EQ(titles("trip "), std::vector<std::string> {});
}

TEST(ChatHistoryBrowserTest, SectionsPutPinsFirstFoldersAlwaysAndAgentsByNewest)
{
    Library library;
    auto lines = chatHistorySections({ library.all, library.folders, library.agents, library.none, library.none });
    std::vector<Kind> kinds;
    std::vector<std::string> keys;
    for (const auto& line : lines) {
        kinds.push_back(line.kind);
        // Only a row is asked for its conversation; other lines give their key, which is empty for
        // the pinned and by-agent headers.
        keys.push_back(line.kind == Kind::row ? line.conversation->title.value_or("Untitled") : line.key);
    }
    // Agent "alpha" comes before "unknown" because its newest chat is from 700 and the other's
    // from 600.
    EXPECT_EQ(kinds, (std::vector { Kind::pinnedHeader, Kind::row, Kind::folder, Kind::row, Kind::byAgentHeader, Kind::agent, Kind::row, Kind::row,
                         Kind::agent, Kind::row }));
    EXPECT_EQ(keys, (std::vector<std::string> { "", "Pinned plan", "work", "Quarterly report", "", "alpha", "Alpine trip", "Ski rental", "unknown",
                        "Untitled" }));
    EXPECT_EQ(lines[2].count, 1u) << "the pinned chat in the folder shows only among the pins";

    // A search that matches nothing still shows the folder, counting 0.
    auto none = chatHistorySections({ {}, library.folders, library.agents, library.none, library.none });
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].kind, Kind::folder);
    EXPECT_EQ(none[0].count, 0u);

    // Without folders or pins there is nothing above the agents to tell them from.
    ConversationList unfiled { library.byAlpha, library.unknown };
    // The by-agent header appears only when pins or folders stand above it.
    EXPECT_EQ(library.kinds(unfiled, {}), (std::vector { Kind::agent, Kind::row, Kind::agent, Kind::row }));

    // A collapsed section keeps its header and count.
    std::set<std::string> collapsed { "alpha" };
    auto folded = chatHistorySections({ unfiled, {}, library.agents, library.none, collapsed });
    // Three lines remain: the folded "alpha" header, the "unknown" header and its one row.
    ASSERT_EQ(folded.size(), 3u);
    EXPECT_EQ(folded[0].count, 1u);
    EXPECT_EQ(folded[1].key, "unknown");
}

TEST(ChatHistoryBrowserTest, ClicksBuildTheSelectionInTheListsOrder)
{
    Library library;
    const auto& all = library.all;
    ChatHistorySelection selection;
    ClickModifiers shift { .shift = true };

    // No anchor yet: a shift-click toggles and anchors.
    selection.click(all[1].id, shift, false, all);
    EXPECT_EQ(selection.selected(), (std::set { all[1].id }));
    // The range follows the list, across sections, and only adds.
    selection.click(all[4].id, shift, false, all);
    EXPECT_EQ(selection.selected().size(), 4u);
    selection.click(all[2].id, shift, false, all);
    // The chat at index 2 already lies in the selected range 1 to 4, so a shorter shift-click
    // doesn't shrink it.
    EXPECT_EQ(selection.selected().size(), 4u);
    // Ctrl+Shift toggles.
    selection.click(all[3].id, { .command = true, .shift = true }, false, all);
    EXPECT_FALSE(selection.selected().contains(all[3].id));
    // The anchor moves to the clicked chat even when the click deselects it.
    EXPECT_EQ(selection.anchor(), all[3].id);
    // In edit mode a plain click toggles; outside it clears and anchors.
    selection.click(all[0].id, {}, true, all);
    EXPECT_TRUE(selection.selected().contains(all[0].id));
    selection.click(all[2].id, {}, false, all);
    EXPECT_TRUE(selection.selected().empty());
    EXPECT_EQ(selection.anchor(), all[2].id);
    // An anchor the search hides: the shift-click toggles.
    ConversationList shown { all[0], all[1] };
    // The anchor is the chat at index 2, which this shorter list lacks, so no range can be formed.
    selection.click(all[1].id, shift, false, shown);
    EXPECT_EQ(selection.selected(), (std::set { all[1].id }));

    // Select All: the shortcut anchors at the last shown, or nowhere.
    selection.selectAll(shown, ChatHistorySelection::Anchor::moveToLast);
    EXPECT_EQ(selection.selected().size(), 2u);
    EXPECT_EQ(selection.anchor(), all[1].id);
    // Select All replaces the selection: with nothing shown, the two chats selected before are
    // dropped, and so is the anchor.
    selection.selectAll({}, ChatHistorySelection::Anchor::moveToLast);
    EXPECT_TRUE(selection.selected().empty());
    EXPECT_FALSE(selection.anchor().has_value());
}

TEST(ChatHistoryBrowserTest, ADropNamesOnlyListedConversationsByTheirFullId)
{
    Library library;
    auto upper = library.byAlpha.id.text();
    std::string lower = library.unknown.id.text();
    // Lower-casing one id checks that ids match in either case. The cast matters because
    // std::tolower is undefined for negative char values.
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto unlisted = Uuid::random().text();
    // The dropped text mixes a plain word, both kinds of line ending, an id that isn't in the list
    // and one cut to 35 of its 36 characters; only the two whole, listed ids come back.
    auto named = droppedConversationIDs("hello\n" + upper + "\r\n" + lower + "\n" + unlisted + "\n" + upper.substr(0, 35), library.all);
    EXPECT_EQ(named, (std::vector { library.byAlpha.id, library.unknown.id }));
    EXPECT_TRUE(droppedConversationIDs("hello", library.all).empty());
}

} // namespace
} // namespace kiv::desktop::test
