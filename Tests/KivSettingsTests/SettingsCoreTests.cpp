/*
 * Checks the settings core from the outside: the section table and its search, the login item,
 * platform paths in texts, the dock texts and the small section lists. Most tests walk a table of
 * inputs and expected results, so a new rule is usually one more row. The search tests reduce
 * entries to their ids in result order, which checks membership and sorting in one comparison. The
 * login item and folder tests work on real files under a temporary folder. Places such as the home
 * folder are passed in, so those results do not depend on the machine.
 */
#include "KivSettingsCore/DockSectionText.h"
#include "KivSettingsCore/LoginItem.h"
#include "KivSettingsCore/PlatformText.h"
#include "KivSettingsCore/SectionLists.h"
#include "KivSettingsCore/SettingsEntries.h"
#include "KivSettings/SectionRows.h"

#include "KivAppKitQt/UrlOpener.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kiv::settings {
namespace {

// Keeps the order filteredEntries returns, so a comparison with a list of ids fails on a wrong
// order as well as on a missing or extra entry.
std::vector<std::string> idsFor(std::string_view query)
{
    std::vector<std::string> ids;
    for (const auto& entry : filteredEntries(query))
        ids.push_back(entry.id);
    return ids;
}

// An empty query filters nothing out, so this is the full list in display order. Other
// expectations are built from it or measured against it.
std::vector<std::string> sortedIDs()
{
    return idsFor("");
}

TEST(SettingsEntriesTest, TheTableHoldsTwentyThreeSectionsSortedByTitleWithFourOpen)
{
    const auto& entries = allEntries();
    // An assertion rather than an expectation: with a wrong count the checks below would only add
    // noise. The set of ids must later reach the same size, which proves that no id occurs twice.
    ASSERT_EQ(entries.size(), 23u);
    std::set<std::string> ids;
    std::vector<std::string> open;
    for (const auto& entry : entries) {
        ids.insert(entry.id);
        // The key is the fixed prefix plus the id, so "devices" gives
        // "kiv.settings.section.devices". Renaming an id therefore changes its key too.
        EXPECT_EQ(entry.storageKey, "kiv.settings.section." + entry.id);
        if (entry.defaultExpanded)
            open.push_back(entry.id);
    }
    EXPECT_EQ(ids.size(), 23u);
    // Compared as a list, so the open sections must also stand in this order in allEntries(), not
    // merely be present.
    EXPECT_EQ(open, (std::vector<std::string> { "appearance", "devices", "liveStatus", "profile" }));

    auto sorted = sortedEntries();
    // Starts at 1 because each step looks back at index - 1. Comparing neighbours is enough to
    // prove the whole order, and a result of 0 is allowed, so equal titles pass.
    for (std::size_t index = 1; index < sorted.size(); ++index) {
        auto previous = QString::fromStdString(sorted[index - 1].title);
        auto current = QString::fromStdString(sorted[index].title);
        EXPECT_LE(QString::localeAwareCompare(previous.toLower(), current.toLower()), 0) << previous.toStdString() << " before " << current.toStdString();
    }
    auto order = sortedIDs();
    // An id that is not in the list yields order.size(), a position after every real one.
    auto position = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(position("selfHealing"), position("skills"));
    EXPECT_LT(position("liveStatus"), position("media"));
}

TEST(SettingsEntriesTest, SearchKeepsEntriesWhoseTitleOrAKeywordHoldsTheTrimmedLowerCasedQuery)
{
    auto everyID = sortedIDs();
    // Takes a copy, so everyID stays whole for the other rows of the table.
    auto allBut = [&](const std::string& left) {
        auto ids = everyID;
        std::erase(ids, left);
        return ids;
    };
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // Expected ids follow the title order, not the id order, which is why "shortcuts" stands
    // before "security" for "key". Blank queries trim to nothing and list every entry. The query
    // is matched as one piece of text: "mesh voice" finds nothing although "voice" alone finds a
    // section.
    const std::vector<Case> cases {
        { "", everyID },
        { "  \n\t ", everyID },
        { "  VOICE  ", { "voice" } },
        { "tcc", { "devices", "security" } },
        { "key", { "shortcuts", "security" } },
        { "audio", { "media", "voice" } },
        { "video", { "media", "screenRecording" } },
        { "peer", { "devices", "mesh" } },
        { "health", { "immuneActivity", "liveStatus" } },
        { "apple id", { "profile" } },
        { "token", { "desktopSync", "usage" } },
        { "e", allBut("skills") },
        { "mesh voice", {} },
        // The gateway's port, the pairing address's port (and Export's letters).
        { "port", { "devices", "general", "intelligence" } },
        // The local models the brain serves and Local-Only Mode.
        { "local", { "liveStatus", "security" } },
    };
    for (const auto& [query, ids] : cases)
        EXPECT_EQ(idsFor(query), ids) << "query \"" << query << "\"";
}

// The page's search over every section's rows, as its QML files lay them out.
TEST(SettingsEntriesTest, EverySectionIsFoundByEachTextItsRowsShow)
{
    const auto rows = sectionRowTexts();
    const auto found = [&](std::string_view query, const std::string& id) {
        // Passing the rows widens the search from titles and keywords to the texts shown inside
        // each section. Other sections may match as well; the check asks only whether the wanted
        // one is among them.
        auto entries = filteredEntries(query, rows);
        return std::ranges::any_of(entries, [&](const SettingsEntry& entry) { return entry.id == id; });
    };
    for (const auto& entry : allEntries()) {
        auto texts = rows.find(entry.id);
        // Must stop the test here, since the next lines read through the iterator and the end
        // iterator has nothing to read.
        ASSERT_NE(texts, rows.end()) << entry.view << " of " << entry.id << " is not in the Settings module";
        EXPECT_FALSE(texts->second.empty()) << entry.id << " shows no row";
        for (const auto& text : texts->second)
            EXPECT_TRUE(found(text, entry.id)) << entry.id << " by \"" << text << "\"";
    }
    struct Case {
        const char* query;
        const char* id;
    };
    // Rows of their own QML, and rows of the lists a section lays out.
    for (auto [query, id] : std::vector<Case> { { "sandbox", "security" }, { "Allowed Commands", "security" }, { "ssrf", "security" },
             { "magnification", "dock" }, { "auto-hide", "dock" }, { "takes effect at next launch", "general" }, { "privacy policy", "about" },
             { "show logs", "shortcuts" } })
        EXPECT_TRUE(found(query, id)) << query;
    // The counterpart to the "sandbox" row above: a text shown in one section must not make
    // another section match.
    EXPECT_FALSE(found("sandbox", "dock"));
}

TEST(SettingsEntriesTest, TheEmptySearchMessageQuotesTheQueryAsTyped)
{
    // Unlike the search, the message does not trim: the blanks at both ends stay inside the curly
    // quotes.
    EXPECT_EQ(noMatchMessage(" mesh voice "), "No settings match \u201C mesh voice \u201D");
}

TEST(LoginItemTest, ExecArgumentsAreQuotedAndEscapedByTheDesktopEntryRules)
{
    struct Case {
        const char* argument;
        const char* exec;
    };
    // Escaping happens in two layers. Inside quotes a reserved character gets a backslash, and the
    // desktop file's own string rules then double each backslash. So $ is written as two
    // backslashes and $, and one backslash becomes four. A space calls for quotes alone. A percent
    // sign is doubled because a single one starts a field code, and it needs no quotes.
    const std::vector<Case> cases {
        { "/usr/bin/Kiv", "/usr/bin/Kiv" },
        { "/opt/My Apps/Kiv", "\"/opt/My Apps/Kiv\"" },
        { "/opt/a$b`c\"d/Kiv", "\"/opt/a\\\\$b\\\\`c\\\\\"d/Kiv\"" },
        { "/opt/back\\slash/Kiv", "\"/opt/back\\\\\\\\slash/Kiv\"" },
        { "/opt/100%/Kiv", "/opt/100%%/Kiv" },
    };
    for (const auto& [argument, exec] : cases)
        EXPECT_EQ(LoginItem::execArgument(argument), exec) << argument;
}

TEST(LoginItemTest, EnablingWritesTheAutostartEntryAndDisablingRemovesIt)
{
    kiv::test::TempDir dir;
    // The folder config/autostart is not created by the test, so enabling has to make it before it
    // can write the entry.
    LoginItem item(dir.path() + "/config/autostart", "/opt/My Apps/Kiv");
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(false)) << "an absent entry is already off";
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_EQ(item.filePath(), dir.path() + "/config/autostart/ai.qavo.Kiv.desktop");
    // An unreadable file turns into empty text, so the searches below fail with a message instead
    // of reading a missing value.
    auto text = base::readFile(item.filePath()).value_or("");
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    // The line breaks at both ends pin the complete line, so extra arguments after the quoted path
    // would fail the check.
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/Kiv\"\n"), std::string::npos) << text;
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(item.isEnabled());
}

TEST(PlatformTextTest, MacPlacesBecomeThisSystemsWithTheHomeShownAsTilde)
{
    PlatformText text({ .home = "/home/ada", .dataDirectory = "/home/ada/.local/share/ai.qavo.Kiv", .videosDirectory = "/home/ada/Videos" });
    // The path is replaced in the middle of a sentence, and the new folder is shortened again
    // because it lies under the home folder.
    EXPECT_EQ(text.text("No Piper voices found in ~/Library/Application Support/ai.qavo.Kiv/voices. Drop .onnx files there to install."),
        "No Piper voices found in ~/.local/share/ai.qavo.Kiv/voices. Drop .onnx files there to install.");
    EXPECT_EQ(text.text("Generated videos (runway_generate_video) are saved here. Default: ~/Movies/Kiv/"),
        "Generated videos (runway_generate_video) are saved here. Default: ~/Videos/Kiv/");
    // "/home/adam" begins with the letters of "/home/ada" but is another folder. The home prefix
    // counts only when it ends at a path separator.
    EXPECT_EQ(text.abbreviated("/home/adam/x"), "/home/adam/x");
    // With the data folder outside the home folder there is nothing to shorten, so the full path
    // appears.
    PlatformText elsewhere({ .home = "/home/ada", .dataDirectory = "/srv/kiv", .videosDirectory = "/media/clips" });
    EXPECT_EQ(elsewhere.text("~/Library/Application Support/ai.qavo.Kiv/"), "/srv/kiv/");
}

} // namespace
} // namespace kiv::settings

namespace kiv::settings {
namespace {

TEST(DockSectionTextTest, ValueTextsShowTheStoredNumberAsTheDockSectionWritesIt)
{
    struct Case {
        double value;
        const char* iconSize;
        const char* magnification;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The icon size drops its fraction, so 37.9 reads 37pt and -0.5 reads 0pt without a sign.
    // Magnification keeps one decimal and is Off at 1.0 or less; 1.04 is still on, although it is
    // displayed as 1.0. NaN and infinity have no whole-number form and show a dash in both texts.
    const std::vector<Case> cases {
        { 20.0, "20pt", "20.0\u00D7" },
        { 20.7, "20pt", "20.7\u00D7" },
        { 37.9, "37pt", "37.9\u00D7" },
        { 1.6, "1pt", "1.6\u00D7" },
        { 1.04, "1pt", "1.0\u00D7" },
        { 1.0, "1pt", "Off" },
        { 0.8, "0pt", "Off" },
        { -0.5, "0pt", "Off" },
        { nan, "\u2014", "\u2014" },
        { std::numeric_limits<double>::infinity(), "\u2014", "\u2014" },
    };
    for (const auto& [value, iconSize, magnification] : cases) {
        EXPECT_EQ(iconSizeText(value), iconSize) << value;
        EXPECT_EQ(magnificationText(value), magnification) << value;
    }
    std::vector<std::string_view> ids;
    for (const auto& choice : dockPositionChoices())
        ids.push_back(choice.id);
    EXPECT_EQ(ids, (std::vector<std::string_view> { "left", "right", "top", "bottom", "hidden" }));
}

TEST(SectionListsTest, TheStoredAgentSelectsItsRowAndAnUnknownOneNone)
{
    // An absent value falls back to row 0, the same row as "vello". An empty text is a stored
    // value, not an absent one, so it selects no row. Matching is case-sensitive: "tulla" is row 2
    // and "Tulla" is none.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::size_t>>> cases {
        { std::nullopt, 0 }, { "vello", 0 }, { "tulla", 2 }, { "cc", 3 }, { "kolgar", std::nullopt }, { "", std::nullopt }, { "Tulla", std::nullopt },
    };
    for (const auto& [stored, row] : cases)
        EXPECT_EQ(selectedAgentRow(stored), row) << stored.value_or("(absent)");
    // The handler given to UrlOpener reports success without launching anything, so a failure here
    // comes from how open treats the link itself.
    for (const auto& link : aboutLinks())
        EXPECT_TRUE(appkit::UrlOpener([](const std::string&) -> Expected<void> { return {}; }).open(link.url)) << link.title;
}

TEST(SectionListsTest, OnlyAnExistingFolderIsAWritableFolder)
{
    kiv::test::TempDir dir;
    ASSERT_TRUE(base::writeFileAtomically(dir.file("file"), "x"));
    EXPECT_TRUE(isWritableFolder(dir.path()));
    // Covers an empty path, a regular file, a missing folder and a path whose parent is missing
    // too.
    for (const auto& path : { std::string(), dir.file("file"), dir.file("missing"), dir.file("missing/deeper") })
        EXPECT_FALSE(isWritableFolder(path)) << path;
}

} // namespace
} // namespace kiv::settings
